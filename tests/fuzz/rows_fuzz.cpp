/*
 * libFuzzer target for the selection and the row formats: the run that
 * `zelga --format F` makes, taken step by step as reports/rows_run.cpp's
 * ListRows takes it (that one ends the program, and a bad long option
 * ends it earlier still, so the library functions are driven here
 * directly), with standard output pointed at a memfd and read back after
 * each input.  An input is
 *
 *   byte 0    the format: tsv, csv, json (modulo 3)
 *   byte 1    the names' set: cp437, cp850, cp866, latin1, utf-8 (modulo 5;
 *             bit 7 names it in upper case)
 *   byte 2    bit 0 /N given, bit 1 /D given, bit 2 /R, bits 3-4 which
 *             fixed "now" --since and --until are read against, bit 5
 *             --csv-raw
 *   byte 3    the value of /N, a signed byte ("/N:-3")
 *   byte 4    the value of /D, a signed byte
 *   4 lines   each ended by LF: the address patterns (';' parts are
 *             separate --address options), the name (UTF-8, searched as
 *             the rows show the names, as zelga searches for them), the
 *             since, the until; an empty line is an option not given
 *   the rest  the history file
 *
 * A header byte missing reads as 0, a line cut short keeps what there is.
 * Besides what the sanitizers see, every run is held against a model
 * written here from the README's rules alone: the options' readings
 * (patterns, name, WHEN) accepted or refused as the model says and to the
 * same values; Selected agreeing with the model on every whole record;
 * the calls listed, in order, being the model's within the /N and
 * day-run limits (no default day-run cut for rows: only /D counts); and
 * the output being the header, if any, and one row per listed call and
 * nothing else, valid UTF-8 throughout.  Every TSV row is four fields
 * split by tabs, every CSV row four fields read as RFC 4180 has them, and
 * every JSON line an object that a strict reader takes, with the four
 * strings and four numbers; each field equal to what the C library's
 * printf makes of the record, and the name equal to the model's decoding
 * of its bytes; in CSV, unless --csv-raw, with a ' before a field that
 * begins with = + - @, a tab or a CR.  The terminal is never used: any call of it aborts.  A
 * broken rule is told on stderr and aborts, so that libFuzzer keeps the
 * input.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wctype.h>

#include "charset.h"
#include "edition.h"
#include "harness.h"
#include "output.h"
#include "record.h"
#include "rows.h"
#include "select.h"
#include "terminal.h"
#include "when.h"
#include "zelga.h"

extern const char kProgram[] = "rows_fuzz";

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail = "")
{
	std::fprintf(stderr, "rows_fuzz: %s\n", what);
	if (!detail.empty())
		std::fprintf(stderr, "  %s\n", Escaped(detail).c_str());
	std::abort();
}

} // namespace

/*
 * The terminal: the rows never clear, prompt, wait or print through it,
 * and nothing on their road ends the run.
 */
void PutText(const char *fmt, ...)
{
	Fail("the rows printed through the terminal", fmt);
}
void PutChar(char c)
{
	Fail("the rows printed a character through the terminal", std::string(1, c));
}
void PutCallLine(const Historia &)
{
	Fail("the rows printed a call line");
}
void ClearScreen()
{
	Fail("the rows cleared the screen");
}
void SetColor(unsigned char)
{
	Fail("the rows set a colour");
}
void WaitKey()
{
	Fail("the rows waited for a key");
}
char ChooseKey(const char *)
{
	Fail("the rows prompted");
}
void EndRun(ExitStatus status)
{
	Fail("the run ended before its rows were written", std::to_string(status));
}
uint16_t PageLimit()
{
	Fail("the rows asked for a page length");
}
uint16_t LineRows(size_t)
{
	Fail("the rows asked for the screen's width");
}
void CannotOpen(const char *path)
{
	Fail("the history file could not be opened", path);
}
void IgnoredOption(const char *arg)
{
	Fail("a slash option built here was not taken", arg);
}
void ListingEnded(const char *)
{
	Fail("the rows ended as the screen listing does");
}

namespace {

enum { kRecord = 102, kNameAt = 21, kNameBytes = 80, kMostPatterns = 32 };

const char *const kSetNames[] = {"cp437", "cp850", "cp866", "latin1", "utf-8"};
const char *const kIconvNames[] = {"CP437", "CP850", "CP866", "ISO-8859-1", "UTF-8"};
const int kUtf8Set = 4;

/* The "now"s: a leap day, the day after one, the first minute of year 1 (no
 * yesterday, no hour before), and a day of the mailer's own years. */
const struct { int year, month, day, hour, minute; } kNows[] = {
	{2024, 2, 29, 13, 45}, {2024, 3, 1, 0, 0}, {1, 1, 1, 0, 30}, {1996, 5, 24, 9, 5},
};

struct Input {
	Output format = Output::kTsv;
	int set = 0;
	bool upper = false;
	bool nGiven = false, dGiven = false, reverse = false;
	int now = 0;
	bool csvRaw = false;
	int nValue = 0, dValue = 0;
	std::string address, name, since, until;   /* each up to its first NUL */
	const uint8_t *history = nullptr;
	size_t historySize = 0;
};

Input Split(const uint8_t *data, size_t size)
{
	Input in;
	size_t at = 0;
	auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
	static const Output kFormats[] = {Output::kTsv, Output::kCsv, Output::kJson};
	in.format = kFormats[byte() % 3];
	unsigned set = byte();
	in.set = static_cast<int>(set % 5);
	in.upper = set & 0x80;
	unsigned flags = byte();
	in.nGiven = flags & 1;
	in.dGiven = flags & 2;
	in.reverse = flags & 4;
	in.now = static_cast<int>(flags >> 3 & 3);
	in.csvRaw = flags & 0x20;
	in.nValue = static_cast<int8_t>(byte());
	in.dValue = static_cast<int8_t>(byte());
	std::string *lines[] = {&in.address, &in.name, &in.since, &in.until};
	for (std::string *line : lines) {
		size_t end = at;
		while (end < size && data[end] != '\n')
			end++;
		std::string s(reinterpret_cast<const char *>(data + at), end - at);
		*line = s.c_str();
		at = end < size ? end + 1 : end;
	}
	in.history = data + at;
	in.historySize = size - at;
	return in;
}

/* --- the model of the selection ------------------------------------------ */

struct Pattern {
	int zone, net, node, point;   /* -1: any */
	std::string domain;           /* lower case; "" for none */
};

struct Model {
	std::vector<Pattern> patterns;
	std::string name;
	std::vector<uint32_t> folded;  /* the name's characters, folded */
	int set = 0;                   /* the names' set */
	bool byDate = false;
	int64_t since = INT64_MIN, until = INT64_MAX;
};

int Field(const uint8_t *rec, int off)
{
	return static_cast<int16_t>(static_cast<uint16_t>(rec[off] | rec[off + 1] << 8));
}

bool Leap(long y)
{
	return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

/* Minutes since 0001-01-01 00:00 of a real date and time, else -1: days
 * counted as whole years, then whole months, then days. */
int64_t ModelMinute(long year, int month, int day, int hour, int minute)
{
	static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (year < 1 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 ||
	    minute > 59)
		return -1;
	int inMonth = kMonthDays[month - 1] + (month == 2 && Leap(year));
	if (day < 1 || day > inMonth)
		return -1;
	int64_t y = year - 1;
	int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
	for (int m = 1; m < month; m++)
		days += kMonthDays[m - 1] + (m == 2 && Leap(year));
	days += day - 1;
	return days * 1440 + hour * 60 + minute;
}

int64_t RecordMinute(const uint8_t *rec)
{
	return ModelMinute(Field(rec, 0), Field(rec, 2), Field(rec, 4), Field(rec, 6), Field(rec, 8));
}

/* '*' or one or more digits of a value up to 32767. */
bool ModelElement(const std::string &s, int &v)
{
	if (s == "*") {
		v = -1;
		return true;
	}
	if (s.empty())
		return false;
	long x = 0;
	for (char c : s) {
		if (c < '0' || c > '9')
			return false;
		x = x * 10 + (c - '0');
		if (x > 32767)
			return false;
	}
	v = static_cast<int>(x);
	return true;
}

/* A 5D address's domain: 1 to 8 letters, digits, '-', '_', '.'; into d in lower case. */
bool ModelDomain(const std::string &s, std::string &d)
{
	if (s.empty() || s.size() > 8)
		return false;
	d.clear();
	for (char c : s) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
			return false;
		d += c;
	}
	return true;
}

/* One pattern: zone:net[/node[.point]], net/node[.point] or a lone '*',
 * then perhaps '@' and a domain. */
bool ModelPattern(const std::string &text, Pattern &p)
{
	p = Pattern{-1, -1, -1, -1, ""};
	size_t at = text.find('@');
	if (at != std::string::npos && !ModelDomain(text.substr(at + 1), p.domain))
		return false;
	const std::string s = text.substr(0, at);
	if (s == "*")
		return true;
	std::string nodePart;
	size_t colon = s.find(':');
	if (colon != std::string::npos) {
		std::string rest = s.substr(colon + 1);
		size_t slash = rest.find('/');
		if (!ModelElement(s.substr(0, colon), p.zone) ||
		    !ModelElement(rest.substr(0, slash), p.net))
			return false;
		if (slash == std::string::npos)
			return true;
		nodePart = rest.substr(slash + 1);
	} else {
		size_t slash = s.find('/');
		if (slash == std::string::npos || !ModelElement(s.substr(0, slash), p.net))
			return false;
		nodePart = s.substr(slash + 1);
	}
	size_t dot = nodePart.find('.');
	if (!ModelElement(nodePart.substr(0, dot), p.node))
		return false;
	return dot == std::string::npos || ModelElement(nodePart.substr(dot + 1), p.point);
}

/* The comma-separated patterns of text onto m's, all or none. */
bool ModelAddresses(const std::string &text, Model &m)
{
	std::vector<Pattern> got;
	size_t from = 0;
	for (;;) {
		size_t comma = text.find(',', from);
		Pattern p;
		if (!ModelPattern(text.substr(from, comma - from), p))
			return false;
		got.push_back(p);
		if (comma == std::string::npos)
			break;
		from = comma + 1;
	}
	if (m.patterns.size() + got.size() > kMostPatterns)
		return false;
	m.patterns.insert(m.patterns.end(), got.begin(), got.end());
	return true;
}

/* Exactly n digits of s from at. */
bool ModelDigits(const std::string &s, size_t at, size_t n, int &v)
{
	if (s.size() < at + n)
		return false;
	v = 0;
	for (size_t i = at; i < at + n; i++) {
		if (s[i] < '0' || s[i] > '9')
			return false;
		v = v * 10 + (s[i] - '0');
	}
	return true;
}

/* A WHEN as the README has it, against now. */
WhenRead ModelWhen(const std::string &s, bool until, int now, int64_t &minute)
{
	const auto &n = kNows[now];
	const int64_t nowMinute = ModelMinute(n.year, n.month, n.day, n.hour, n.minute);
	const int64_t today = ModelMinute(n.year, n.month, n.day, 0, 0);
	const int64_t last = ModelMinute(9999, 12, 31, 23, 59);
	int64_t m;
	if (s == "today" || s == "yesterday") {
		m = s == "today" ? today : today - 1440;
		if (m >= 0 && until)
			m += 1439;
	} else if (s == "now") {
		m = nowMinute;
	} else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
		/* The digits as a number of any size: their count says whether it is large. */
		size_t i = 1;
		while (i < s.size() && s[i] >= '0' && s[i] <= '9')
			i++;
		const std::string digits = s.substr(1, i - 1), unit = s.substr(i);
		const int64_t minutes = unit == "min" ? 1 : unit == "h" ? 60 : unit == "d" ? 1440
					 : unit == "w" ? 10080 : 0;
		if (digits.empty() || minutes == 0)
			return WhenRead::kMalformed;
		size_t lead = digits.find_first_not_of('0');
		if (lead != std::string::npos && digits.size() - lead > 12)
			return WhenRead::kOutOfRange;
		const int64_t count = std::stoll(digits);
		m = nowMinute + (s[0] == '-' ? -count : count) * minutes;
	} else {
		int year, month, day, hour = until ? 23 : 0, min = until ? 59 : 0;
		if (!ModelDigits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' ||
		    !ModelDigits(s, 5, 2, month) || s[7] != '-' || !ModelDigits(s, 8, 2, day))
			return WhenRead::kMalformed;
		if (s.size() != 10) {
			if (s.size() != 16 || (s[10] != ' ' && s[10] != 'T') ||
			    !ModelDigits(s, 11, 2, hour) || s[13] != ':' || !ModelDigits(s, 14, 2, min))
				return WhenRead::kMalformed;
		}
		m = ModelMinute(year, month, day, hour, min);
		if (m < 0)
			return WhenRead::kMalformed;
	}
	if (m < 0 || m > last)
		return WhenRead::kOutOfRange;
	minute = m;
	return WhenRead::kOk;
}

/* The record's name bytes: up to the first NUL of the field. */
std::string NameBytes(const uint8_t *rec)
{
	size_t n = 0;
	while (n < kNameBytes && rec[kNameAt + n] != 0)
		n++;
	return std::string(reinterpret_cast<const char *>(rec + kNameAt), n);
}

bool ModelNameHas(const uint8_t *rec, const Model &m);

bool ModelSelected(const uint8_t *rec, const Model &m)
{
	if (m.byDate) {
		int64_t t = RecordMinute(rec);
		if (t < 0 || t < m.since || t > m.until)
			return false;
	}
	if (!m.patterns.empty()) {
		const int got[4] = {Field(rec, 12), Field(rec, 14), Field(rec, 16), Field(rec, 18)};
		bool any = false;
		for (const Pattern &p : m.patterns) {
			const int want[4] = {p.zone, p.net, p.node, p.point};
			bool all = true;
			for (int i = 0; i < 4; i++)
				all = all && (want[i] < 0 || want[i] == got[i]);
			any = any || all;
		}
		if (!any)
			return false;
	}
	return m.name.empty() || ModelNameHas(rec, m);
}

/* The records the rows list, in order: the selected ones within /N and /D. */
std::vector<size_t> ModelListed(const Input &in, const Model &m)
{
	const size_t n = in.historySize / kRecord;
	const long most = in.nGiven && in.nValue >= 1 ? in.nValue : LONG_MAX;
	const long runs = in.dGiven ? in.dValue : -1;
	std::vector<size_t> v;
	long opened = 0;
	int lastDay = 0;
	for (size_t i = 0; i < n && static_cast<long>(v.size()) < most; i++) {
		size_t k = in.reverse ? n - 1 - i : i;
		const uint8_t *rec = in.history + k * kRecord;
		if (!ModelSelected(rec, m))
			continue;
		int day = Field(rec, 4);
		if (v.empty() || day != lastDay) {
			if (runs >= 0 && opened == runs)
				break;
			opened++;
			lastDay = day;
		}
		v.push_back(k);
	}
	return v;
}

/* --- the model of the names ----------------------------------------------- */

void PutUtf8(std::string &s, uint32_t cp)
{
	if (cp < 0x80) {
		s += static_cast<char>(cp);
	} else if (cp < 0x800) {
		s += static_cast<char>(0xC0 | cp >> 6);
		s += static_cast<char>(0x80 | (cp & 0x3F));
	} else if (cp < 0x10000) {
		s += static_cast<char>(0xE0 | cp >> 12);
		s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
		s += static_cast<char>(0x80 | (cp & 0x3F));
	} else {
		s += static_cast<char>(0xF0 | cp >> 18);
		s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
		s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
		s += static_cast<char>(0x80 | (cp & 0x3F));
	}
}

const uint32_t kBad = 0xFFFFFFFF;

/*
 * The character at s[i] by Unicode's table of well-formed UTF-8 (D92),
 * i moved past it; kBad for an ill-formed piece, i moved past its
 * maximal subpart (a lead byte and the continuation bytes that could
 * still have made a character), at least one byte.
 */
uint32_t NextChar(const std::string &s, size_t &i)
{
	const unsigned c = static_cast<unsigned char>(s[i++]);
	if (c < 0x80)
		return c;
	int more;
	unsigned lo = 0x80, hi = 0xBF;
	uint32_t cp;
	if (c >= 0xC2 && c <= 0xDF) {
		more = 1;
		cp = c & 0x1F;
	} else if (c >= 0xE0 && c <= 0xEF) {
		more = 2;
		cp = c & 0x0F;
		if (c == 0xE0)
			lo = 0xA0;
		if (c == 0xED)
			hi = 0x9F;
	} else if (c >= 0xF0 && c <= 0xF4) {
		more = 3;
		cp = c & 0x07;
		if (c == 0xF0)
			lo = 0x90;
		if (c == 0xF4)
			hi = 0x8F;
	} else {
		return kBad;
	}
	for (int k = 0; k < more; k++) {
		if (i >= s.size())
			return kBad;
		unsigned b = static_cast<unsigned char>(s[i]);
		if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF))
			return kBad;
		cp = cp << 6 | (b & 0x3F);
		i++;
	}
	return cp;
}

bool WellFormed(const std::string &s)
{
	for (size_t i = 0; i < s.size();)
		if (NextChar(s, i) == kBad)
			return false;
	return true;
}

/* What never reaches the output raw: C0, DEL, C1 and U+2028, U+2029. */
bool Blanked(uint32_t cp)
{
	return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
}

/* The text with every ill-formed piece as U+FFFD and every blanked character a space. */
std::string Cleaned(const std::string &s)
{
	std::string r;
	for (size_t i = 0; i < s.size();) {
		uint32_t cp = NextChar(s, i);
		PutUtf8(r, cp == kBad ? 0xFFFD : Blanked(cp) ? ' ' : cp);
	}
	return r;
}

/* Each byte of a single-byte set alone through iconv, as UTF-8; U+FFFD where refused. */
struct ByteTable {
	std::string to[256];
};

const ByteTable &TableOf(int set)
{
	static ByteTable tables[5];
	static bool made[5];
	if (!made[set]) {
		iconv_t cd = iconv_open("UTF-8", kIconvNames[set]);
		if (cd == reinterpret_cast<iconv_t>(-1))
			Fail("the C library has no iconv for", kIconvNames[set]);
		for (int b = 0; b < 256; b++) {
			char in = static_cast<char>(b), buf[16];
			char *ip = &in, *op = buf;
			size_t left = 1, room = sizeof buf;
			iconv(cd, nullptr, nullptr, nullptr, nullptr);
			if (iconv(cd, &ip, &left, &op, &room) == static_cast<size_t>(-1))
				tables[set].to[b] = "\xEF\xBF\xBD";
			else
				tables[set].to[b].assign(buf, static_cast<size_t>(op - buf));
		}
		iconv_close(cd);
		made[set] = true;
	}
	return tables[set];
}

/* The name as the rows must show it. */
std::string ModelName(const uint8_t *rec, int set)
{
	std::string bytes = NameBytes(rec);
	if (set == kUtf8Set)
		return Cleaned(bytes);
	const ByteTable &t = TableOf(set);
	std::string utf8;
	for (unsigned char b : bytes)
		utf8 += t.to[b];
	if (!WellFormed(utf8))
		Fail("iconv's own output is no UTF-8", utf8);
	return Cleaned(utf8);
}

/* The README's folding: upper case, then lower, by C.UTF-8's mappings. */
uint32_t ModelFold(uint32_t c)
{
	static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
	if (c < 0x80 || !utf8)
		return c >= 'A' && c <= 'Z' ? c + 32 : c;
	return static_cast<uint32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), utf8), utf8));
}

/* The characters of UTF-8 text, folded; false if it is not well-formed or has more than 80. */
bool ModelFolded(const std::string &text, std::vector<uint32_t> &out)
{
	out.clear();
	for (size_t i = 0; i < text.size();) {
		uint32_t cp = NextChar(text, i);
		if (cp == kBad)
			return false;
		out.push_back(ModelFold(cp));
	}
	return out.size() <= kNameBytes;
}

/* The name as the rows show it holds the text, folded alike. */
bool ModelNameHas(const uint8_t *rec, const Model &m)
{
	std::vector<uint32_t> name;
	if (!ModelFolded(ModelName(rec, m.set), name))
		Fail("a name shown with more characters than its bytes, or ill-formed", NameBytes(rec));
	const std::vector<uint32_t> &want = m.folded;
	for (size_t i = 0; i + want.size() <= name.size(); i++)
		if (std::equal(want.begin(), want.end(), name.begin() + static_cast<long>(i)))
			return true;
	return false;
}

/* --- reading the rows back ------------------------------------------------ */

/* The four columns of a row, as the formats' documentation words them. */
struct Row {
	std::string date, time, address, name;
};

Row ModelRow(const uint8_t *rec, int set)
{
	char buf[64];
	Row r;
	std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Field(rec, 0), Field(rec, 2), Field(rec, 4));
	r.date = buf;
	std::snprintf(buf, sizeof buf, "%02d:%02d", Field(rec, 6), Field(rec, 8));
	r.time = buf;
	std::snprintf(buf, sizeof buf, "%d:%d/%d.%d", Field(rec, 12), Field(rec, 14),
		      Field(rec, 16), Field(rec, 18));
	r.address = buf;
	r.name = ModelName(rec, set);
	return r;
}

/* A CSV field as a spreadsheet must not run it: OWASP's rule. */
std::string Guarded(const std::string &field)
{
	if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos)
		return "'" + field;
	return field;
}

/* The output's lines, each with its LF taken off; the last must have one. */
std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t from = 0;
	while (from < text.size()) {
		size_t lf = text.find('\n', from);
		if (lf == std::string::npos)
			Fail("output that does not end with a line end", text.substr(from));
		lines.push_back(text.substr(from, lf - from));
		from = lf + 1;
	}
	return lines;
}

std::vector<Row> ReadTsv(const std::string &text)
{
	std::vector<std::string> lines = Lines(text);
	if (lines.empty() || lines[0] != "date\ttime\taddress\tname")
		Fail("TSV output without its header line", text.substr(0, 80));
	std::vector<Row> rows;
	for (size_t i = 1; i < lines.size(); i++) {
		const std::string &l = lines[i];
		if (l.find('\r') != std::string::npos)
			Fail("a CR inside a TSV row", l);
		std::vector<std::string> f;
		size_t from = 0;
		for (;;) {
			size_t tab = l.find('\t', from);
			f.push_back(l.substr(from, tab - from));
			if (tab == std::string::npos)
				break;
			from = tab + 1;
		}
		if (f.size() != 4)
			Fail("a TSV row of other than four fields", l);
		rows.push_back(Row{f[0], f[1], f[2], f[3]});
	}
	return rows;
}

/*
 * RFC 4180's grammar, with LF for the record's end as rows.h documents
 * it: a field is quoted ("" for a quote inside, anything else as it is)
 * or holds no quote, comma, CR or LF.
 */
std::vector<std::vector<std::string>> ParseCsv(const std::string &s)
{
	std::vector<std::vector<std::string>> records;
	size_t i = 0;
	while (i < s.size()) {
		std::vector<std::string> fields;
		for (;;) {
			std::string f;
			if (i < s.size() && s[i] == '"') {
				for (i++;; i++) {
					if (i >= s.size())
						Fail("a CSV quoted field that never closes", s);
					if (s[i] == '"') {
						if (i + 1 < s.size() && s[i + 1] == '"') {
							f += '"';
							i++;
							continue;
						}
						i++;
						break;
					}
					f += s[i];
				}
			} else {
				for (; i < s.size() && s[i] != ',' && s[i] != '\n'; i++) {
					if (s[i] == '"' || s[i] == '\r')
						Fail("a quote or a CR in an unquoted CSV field", s.substr(0, i + 1));
					f += s[i];
				}
			}
			fields.push_back(f);
			if (i >= s.size())
				Fail("a CSV record without its line end", s);
			if (s[i] == '\n') {
				i++;
				break;
			}
			if (s[i] != ',')
				Fail("a CSV quoted field followed by other than a comma or a line end",
				     s.substr(0, i + 1));
			i++;
		}
		records.push_back(fields);
	}
	return records;
}

std::vector<Row> ReadCsv(const std::string &text)
{
	std::vector<std::vector<std::string>> records = ParseCsv(text);
	const std::vector<std::string> header = {"date", "time", "address", "name"};
	if (records.empty() || records[0] != header)
		Fail("CSV output without its header line", text.substr(0, 80));
	std::vector<Row> rows;
	for (size_t i = 1; i < records.size(); i++) {
		const std::vector<std::string> &f = records[i];
		if (f.size() != 4)
			Fail("a CSV row of other than four fields", std::to_string(f.size()) + " in row " +
									   std::to_string(i));
		rows.push_back(Row{f[0], f[1], f[2], f[3]});
	}
	return rows;
}

/*
 * A strict JSON reader (RFC 8259), enough to say whether a line is one
 * object and to give its members: strings decoded, numbers as written.
 */
struct JsonReader {
	const std::string &s;
	size_t i = 0;

	bool End() const { return i >= s.size(); }
	char Peek() const { return End() ? 0 : s[i]; }
	void Space()
	{
		while (!End() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
			i++;
	}
	bool Eat(char c)
	{
		if (Peek() != c)
			return false;
		i++;
		return true;
	}
	bool Hex4(uint32_t &v)
	{
		v = 0;
		for (int k = 0; k < 4; k++, i++) {
			if (End())
				return false;
			char c = s[i];
			int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
				: c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
			if (d < 0)
				return false;
			v = v << 4 | static_cast<uint32_t>(d);
		}
		return true;
	}
	bool String(std::string &value)
	{
		if (!Eat('"'))
			return false;
		value.clear();
		for (;;) {
			if (End())
				return false;
			unsigned char c = static_cast<unsigned char>(s[i++]);
			if (c == '"')
				return true;
			if (c < 0x20)
				return false;
			if (c != '\\') {
				value += static_cast<char>(c);
				continue;
			}
			if (End())
				return false;
			char e = s[i++];
			const char *simple = std::strchr("\"\\/bfnrt", e);
			if (e != 0 && simple) {
				value += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
				continue;
			}
			uint32_t cp;
			if (e != 'u' || !Hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
				return false;
			if (cp >= 0xD800 && cp <= 0xDBFF) {
				uint32_t low;
				if (!Eat('\\') || !Eat('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
					return false;
				cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
			}
			PutUtf8(value, cp);
		}
	}
	bool Digits()
	{
		size_t from = i;
		while (!End() && s[i] >= '0' && s[i] <= '9')
			i++;
		return i > from;
	}
	bool Number(std::string &value)
	{
		size_t from = i;
		Eat('-');
		if (Eat('0')) {
			if (Peek() >= '0' && Peek() <= '9')
				return false;
		} else if (!Digits()) {
			return false;
		}
		if (Eat('.') && !Digits())
			return false;
		if (Eat('e') || Eat('E')) {
			if (!Eat('+'))
				Eat('-');
			if (!Digits())
				return false;
		}
		value = s.substr(from, i - from);
		return true;
	}
	bool Word(const char *w)
	{
		size_t n = std::strlen(w);
		if (s.compare(i, n, w) != 0)
			return false;
		i += n;
		return true;
	}
	/* Any value; kind gets 's' for a string, 'n' a number, 'o' anything else. */
	bool Value(int depth, char &kind, std::string &text)
	{
		if (depth > 64)
			return false;
		char c = Peek();
		if (c == '"') {
			kind = 's';
			return String(text);
		}
		if (c == '-' || (c >= '0' && c <= '9')) {
			kind = 'n';
			return Number(text);
		}
		kind = 'o';
		if (c == '{')
			return Object(depth + 1, nullptr);
		if (c == '[') {
			i++;
			Space();
			if (Eat(']'))
				return true;
			for (;;) {
				char k;
				std::string t;
				Space();
				if (!Value(depth + 1, k, t))
					return false;
				Space();
				if (Eat(']'))
					return true;
				if (!Eat(','))
					return false;
			}
		}
		return Word("true") || Word("false") || Word("null");
	}
	bool Object(int depth, std::map<std::string, std::pair<char, std::string>> *members)
	{
		if (!Eat('{'))
			return false;
		Space();
		if (Eat('}'))
			return true;
		for (;;) {
			std::string key, text;
			char kind;
			Space();
			if (!String(key))
				return false;
			Space();
			if (!Eat(':'))
				return false;
			Space();
			if (!Value(depth, kind, text))
				return false;
			if (members && !members->emplace(key, std::make_pair(kind, text)).second)
				return false;   /* a name twice: readers differ on which counts */
			Space();
			if (Eat('}'))
				return true;
			if (!Eat(','))
				return false;
		}
	}
};

std::vector<Row> ReadJson(const std::string &text, const std::vector<size_t> &listed,
			  const Input &in)
{
	std::vector<std::string> lines = Lines(text);
	std::vector<Row> rows;
	for (size_t n = 0; n < lines.size(); n++) {
		const std::string &l = lines[n];
		std::map<std::string, std::pair<char, std::string>> m;
		JsonReader r{l};
		r.Space();
		bool ok = r.Object(0, &m);
		r.Space();
		if (!ok || !r.End())
			Fail("a JSON line that is no JSON object", l);
		Row row;
		const struct {
			const char *key;
			std::string *into;
		} strings[] = {{"date", &row.date}, {"time", &row.time}, {"address", &row.address},
			       {"name", &row.name}};
		for (const auto &k : strings) {
			auto it = m.find(k.key);
			if (it == m.end() || it->second.first != 's')
				Fail("a JSON line without its string", std::string(k.key) + " in " + l);
			*k.into = it->second.second;
		}
		const char *numbers[] = {"zone", "net", "node", "point"};
		const int offsets[] = {12, 14, 16, 18};
		for (int k = 0; k < 4; k++) {
			auto it = m.find(numbers[k]);
			if (it == m.end() || it->second.first != 'n')
				Fail("a JSON line without its number", std::string(numbers[k]) + " in " + l);
			if (n < listed.size() &&
			    it->second.second !=
				    std::to_string(Field(in.history + listed[n] * kRecord, offsets[k])))
				Fail("a JSON number that is not its record's field",
				     std::string(numbers[k]) + " in " + l);
		}
		rows.push_back(row);
	}
	return rows;
}

/* --- the run -------------------------------------------------------------- */

/* What the show function saw: the format to write and the records handed to it. */
Output shownFormat;
std::vector<Historia> shown;

void Show(const Historia &h)
{
	WriteRow(h, shownFormat);
	shown.push_back(h);
}

/* The options into gSelection as zelga's long options put them, each
 * reading held against the model's; returns the model. */
Model Select(const Input &in)
{
	Model m;
	gSelection = Selection{};
	size_t from = 0;
	while (!in.address.empty()) {
		size_t semi = in.address.find(';', from);
		std::string part = in.address.substr(from, semi - from);
		bool want = ModelAddresses(part, m);
		if (AddAddressPatterns(part.c_str(), gSelection) != want)
			Fail(want ? "address patterns refused that the model takes"
				  : "address patterns taken that the model refuses",
			     part);
		if (semi == std::string::npos)
			break;
		from = semi + 1;
	}
	if (gSelection.nPatterns != static_cast<int>(m.patterns.size()))
		Fail("the patterns taken are not the model's", in.address);
	for (size_t i = 0; i < m.patterns.size(); i++) {
		const AddressPattern &a = gSelection.patterns[i];
		const Pattern &p = m.patterns[i];
		if (a.zone != p.zone || a.net != p.net || a.node != p.node || a.point != p.point)
			Fail("a pattern taken to other numbers than the model's", in.address);
		if (p.domain != a.domain)
			Fail("a pattern taken with another domain than the model's", in.address);
	}

	m.set = in.set;
	if (!in.name.empty()) {
		bool want = in.name.size() <= 4 * kNameBytes;
		if (SetNameSelection(in.name.c_str(), gSelection) != want)
			Fail("the name selection taken or refused against its length", in.name);
		if (want)
			m.name = in.name;
		if (m.name != gSelection.name)
			Fail("the name selection is not the text given", in.name);
		/* As zelga's main makes it for the rows; a text refused ends that
		 * run with a usage error, here the name selection is dropped. */
		bool ok = !m.name.empty() && ModelFolded(m.name, m.folded);
		if (!m.name.empty() && SearchNamesAsShown(gSelection) != ok)
			Fail(ok ? "a name search refused that the model takes"
				: "a name search taken that the model refuses", in.name);
		if (!m.name.empty() && !ok) {
			m.name.clear();
			SetNameSelection("", gSelection);
		}
		if (ok && (gSelection.nFolded != static_cast<int>(m.folded.size()) ||
			   !std::equal(m.folded.begin(), m.folded.end(), gSelection.folded)))
			Fail("the name's text folded otherwise than the model folds it", in.name);
	}

	const auto &n = kNows[in.now];
	struct tm now = {};
	now.tm_year = n.year - 1900;
	now.tm_mon = n.month - 1;
	now.tm_mday = n.day;
	now.tm_hour = n.hour;
	now.tm_min = n.minute;
	const std::string *whens[] = {&in.since, &in.until};
	for (int until = 0; until < 2; until++) {
		const std::string &text = *whens[until];
		if (text.empty())
			continue;
		int64_t want = 0, got = -7;
		const WhenRead model = ModelWhen(text, until, in.now, want);
		const WhenRead read = ParseWhen(text.c_str(), until, now, got);
		if (read != model)
			Fail(model == WhenRead::kOk	    ? "a WHEN refused that the model takes"
			     : read == WhenRead::kOk	    ? "a WHEN taken that the model refuses"
			     : model == WhenRead::kMalformed ? "a malformed WHEN read as out of range"
							    : "a WHEN out of range read as malformed",
			     text);
		if (read != WhenRead::kOk) {
			if (got != -7)
				Fail("a WHEN refused that changed the minute", text);
			continue;
		}
		if (got != want)
			Fail("a WHEN read to another minute than the model's",
			     text + ": " + std::to_string(got) + ", not " + std::to_string(want));
		/* As TakeWhen puts it. */
		gSelection.byDate = m.byDate = true;
		(until ? gSelection.until : gSelection.since) = got;
		(until ? m.until : m.since) = want;
	}
	return m;
}

void CheckRows(const std::vector<Row> &rows, const std::vector<size_t> &listed, const Input &in)
{
	if (rows.size() != listed.size())
		Fail("rows other in number than the calls listed",
		     std::to_string(rows.size()) + " rows, " + std::to_string(listed.size()) + " listed");
	for (size_t i = 0; i < rows.size(); i++) {
		const Row &got = rows[i];
		Row want = ModelRow(in.history + listed[i] * kRecord, in.set);
		if (in.format == Output::kCsv && !in.csvRaw)
			want = Row{Guarded(want.date), Guarded(want.time), Guarded(want.address),
				   Guarded(want.name)};
		if (got.date != want.date || got.time != want.time || got.address != want.address)
			Fail("a row's date, time or address other than printf's of its record",
			     got.date + " " + got.time + " " + got.address + " | expected " + want.date +
				     " " + want.time + " " + want.address);
		if (got.name != want.name)
			Fail("a row's name other than the model's decoding of its bytes",
			     got.name + " | expected " + want.name);
		for (size_t k = 0; k < got.name.size();) {
			uint32_t cp = NextChar(got.name, k);
			if (cp == kBad || Blanked(cp))
				Fail("a row's name holding an ill-formed piece or a control character", got.name);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static MemFile history = MakeMemFile("history");
	static StdoutCapture capture;
	/* The locale the name's text is read in, before the first search reads it. */
	static const bool utf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;
	(void)utf8;
	Input in = Split(data, size);
	Fill(history, in.history, in.historySize);

	char setName[8];
	std::snprintf(setName, sizeof setName, "%s", kSetNames[in.set]);
	for (char *p = setName; in.upper && *p; p++)
		*p = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
	if (!SetCharset(setName))
		Fail("a character set of the README refused", setName);

	Model model = Select(in);
	const size_t nWhole = in.historySize / kRecord;
	for (size_t k = 0; k < nWhole; k++) {
		Historia h = {};
		std::memcpy(h.byte, in.history + k * kRecord, kReadSize);
		if (Selected(h, gSelection) != ModelSelected(in.history + k * kRecord, model))
			Fail(Selected(h, gSelection) ? "Selected takes a record the model leaves out"
						     : "Selected leaves out a record the model takes",
			     std::string(reinterpret_cast<const char *>(h.byte), kReadSize));
	}
	const std::vector<size_t> listed = ModelListed(in, model);

	/* ListRows' steps, the limits as the slash options put them. */
	char n[16], d[16];
	std::snprintf(n, sizeof n, "/N:%d", in.nValue);
	std::snprintf(d, sizeof d, "/d=%d", in.dValue);
	char program[] = "zelga", slashR[] = "/R";
	std::vector<char *> argv = {program, history.path};
	if (in.nGiven)
		argv.push_back(n);
	if (in.dGiven)
		argv.push_back(d);
	if (in.reverse)
		argv.push_back(slashR);
	argv.push_back(nullptr);
	Limits lim;
	LeeOpciones(static_cast<int>(argv.size()) - 1, argv.data(), lim);
	if (!lim.bDaysGiven)
		lim.nDays = -1;

	capture.Begin();
	HistFile *f = FileOpen(history.path);
	if (!f)
		Fail("the history file could not be opened", history.path);
	Calls calls = HistoryCalls(f);
	int64_t nRecords = CountCalls(calls);
	if (nRecords != static_cast<int64_t>(nWhole))
		Fail("the calls counted are not the whole records of the file",
		     std::to_string(nRecords) + ", not " + std::to_string(nWhole));
	bCsvRaw = in.csvRaw;
	WriteHeader(in.format);
	shownFormat = in.format;
	shown.clear();
	long count = ListaLlamadas(calls, nRecords, lim, Show);
	FileClose(f);
	Flush();
	const std::string output = capture.End();

	if (count != static_cast<long>(shown.size()))
		Fail("ListaLlamadas counts other than the calls it showed");
	if (shown.size() != listed.size())
		Fail("calls listed other in number than the model's",
		     std::to_string(shown.size()) + ", not " + std::to_string(listed.size()));
	for (size_t i = 0; i < shown.size(); i++) {
		const uint8_t *want = in.history + listed[i] * kRecord;
		if (std::memcmp(shown[i].byte, want, kReadSize) != 0 || shown[i].byte[kReadSize] != 0)
			Fail("a call listed that is not the model's, in its place", std::to_string(i));
		if (!Selected(shown[i], gSelection))
			Fail("a call listed that its selection leaves output", std::to_string(i));
	}

	if (!WellFormed(output))
		Fail("output that is no valid UTF-8", output);
	std::vector<Row> rows = in.format == Output::kTsv   ? ReadTsv(output)
				: in.format == Output::kCsv ? ReadCsv(output)
						    : ReadJson(output, listed, in);
	CheckRows(rows, listed, in);
	return 0;
}
