/*
 * The rows, formatted by hand into the output buffer: a million of them
 * must cost no more than twice the screen listing, so digits come two at
 * a time from a table, the usual date and time at fixed places, and
 * nothing is allocated or formatted by printf.  A session's row (a call
 * of binkd's log) is made more plainly: each of its texts decoded on the
 * stack, then quoted or escaped from there.
 */
#include "rows.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "charset.h"
#include "output.h"
#include "sixteen.h"
#include "two_digits.h"

bool bCsvRaw = false;

namespace {

inline char *Pair(char *o, unsigned v)
{
	__builtin_memcpy(o, kPairs + 2 * v, 2);
	return o + 2;
}

/* A literal's bytes, its NUL left out. */
template <size_t N>
inline char *Text(char *o, const char (&s)[N])
{
	__builtin_memcpy(o, s, N - 1);
	return o + N - 1;
}

/* v as printf's "%0Wd": the sign, then zeros up to w characters in all.
 * Out of line, for values no mailer records; the writers of the usual
 * ones are inlined whole into each row, which the compiler, weighing
 * eight numbers a JSON row, would not always do. */
__attribute__((noinline)) char *Padded(char *o, int v, int w)
{
	unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
	char tmp[12];
	char *end = tmp + sizeof tmp, *d = end;
	do {
		*--d = static_cast<char>('0' + u % 10);
		u /= 10;
	} while (u);
	int len = static_cast<int>(end - d) + (v < 0);
	if (v < 0)
		*o++ = '-';
	for (; len < w; len++)
		*o++ = '0';
	std::memcpy(o, d, static_cast<size_t>(end - d));
	return o + (end - d);
}

/* "%02d"; two digits from the table in the usual range. */
inline __attribute__((always_inline)) char *Two(char *o, int v)
{
	return static_cast<unsigned>(v) < 100 ? Pair(o, static_cast<unsigned>(v)) : Padded(o, v, 2);
}

/* "%d"; an address's numbers are mostly below 1000. */
inline __attribute__((always_inline)) char *Number(char *o, int v)
{
	unsigned u = static_cast<unsigned>(v);
	if (u < 10) {
		*o++ = static_cast<char>('0' + u);
		return o;
	}
	if (u < 100)
		return Pair(o, u);
	if (u < 1000) {
		*o++ = static_cast<char>('0' + u / 100);
		return Pair(o, u % 100);
	}
	return Padded(o, v, 1);
}

/* "%04d-%02d-%02d" of the record's date: at fixed places when the year
 * has four digits and the month and the day two, as a mailer's have. */
inline __attribute__((always_inline)) char *Date(char *o, const Historia &h)
{
	int year = Campo(h, kYear), month = Campo(h, kMonth), day = Campo(h, kDay);
	unsigned y = static_cast<unsigned>(year);
	if (y < 10000 && (static_cast<unsigned>(month) | static_cast<unsigned>(day)) < 100) {
		Pair(o, y / 100);
		Pair(o + 2, y % 100);
		o[4] = '-';
		Pair(o + 5, static_cast<unsigned>(month));
		o[7] = '-';
		Pair(o + 8, static_cast<unsigned>(day));
		return o + 10;
	}
	o = y < 10000 ? Pair(Pair(o, y / 100), y % 100) : Padded(o, year, 4);
	*o++ = '-';
	o = Two(o, month);
	*o++ = '-';
	return Two(o, day);
}

/* "%02d:%02d" of the record's time. */
inline __attribute__((always_inline)) char *Time(char *o, const Historia &h)
{
	int hour = Campo(h, kHour), minute = Campo(h, kMinute);
	if ((static_cast<unsigned>(hour) | static_cast<unsigned>(minute)) < 100) {
		Pair(o, static_cast<unsigned>(hour));
		o[2] = ':';
		Pair(o + 3, static_cast<unsigned>(minute));
		return o + 5;
	}
	o = Two(o, hour);
	*o++ = ':';
	return Two(o, minute);
}

/* "%d:%d/%d.%d" of the record's address. */
inline __attribute__((always_inline)) char *Address(char *o, const Historia &h)
{
	o = Number(o, Campo(h, kZone));
	*o++ = ':';
	o = Number(o, Campo(h, kNet));
	*o++ = '/';
	o = Number(o, Campo(h, kNode));
	*o++ = '.';
	return Number(o, Campo(h, kPoint));
}

inline size_t Name(const Historia &h, char *out)
{
	return NameToUtf8(h.byte + kName, kNameSize, out, kNameUtf8Most);
}

/*
 * The name decoded, and 16 bytes past its end that are set (zeros or
 * what NameToUtf8 stored there), so that the name can be read 16 bytes
 * at a time however long it is.
 */
struct NameText {
	char text[kNameUtf8Most + kStep];
	size_t n;
};

inline void Decode(const Historia &h, NameText &name)
{
	name.n = Name(h, name.text);
	std::memset(name.text + name.n, 0, kStep);
}

/* The padded name's n bytes to o, 16 at a time; o has 15 bytes more room. */
inline char *CopyName(char *o, const NameText &name)
{
	for (size_t i = 0; i < name.n; i += kStep)
		std::memcpy(o + i, name.text + i, kStep);
	return o + name.n;
}

/* Whether the text (n bytes; readable bytes from s on) holds a byte that
 * CSV must quote: a comma, a quote or a line end. */
bool NeedsQuotes(const char *s, size_t n, size_t readable)
{
	size_t i = 0;
	for (; i + kStep <= readable && i < n; i += kStep) {
		Bytes c = LoadBytes(s + i);
		size_t k = FirstMarked((c == ',') | (c == '"') | (c == '\r') | (c == '\n'));
		if (k < kStep && k < n - i)
			return true;
	}
	for (; i < n; i++)
		if (s[i] == ',' || s[i] == '"' || s[i] == '\r' || s[i] == '\n')
			return true;
	return false;
}

/*
 * JsonText of the text (n bytes; readable bytes from s on): the runs
 * with nothing to escape stored 16 bytes at a time, the bytes that need
 * it one by one.  o has room for 6 n bytes, and 15 more when readable
 * passes n.
 */
char *JsonEscaped(char *o, const char *s, size_t n, size_t readable)
{
	static const char kHex[] = "0123456789abcdef";
	size_t i = 0;
	while (i < n) {
		if (i + kStep <= readable) {
			Bytes c = LoadBytes(s + i);
			std::memcpy(o, &c, sizeof c);
			size_t k = FirstMarked((c == '"') | (c == '\\') | (c < 0x20));
			if (k > n - i)
				k = n - i;
			o += k;
			i += k;
			if (k == kStep || i == n)
				continue;
		}
		unsigned char c = static_cast<unsigned char>(s[i++]);
		if (c == '"' || c == '\\') {
			*o++ = '\\';
			*o++ = static_cast<char>(c);
		} else if (c < 0x20) {
			o = Text(o, "\\u00");
			*o++ = kHex[c >> 4];
			*o++ = kHex[c & 15];
		} else {
			*o++ = static_cast<char>(c);
		}
	}
	return o;
}

/* The date, time and address, each with the tab after it. */
inline __attribute__((always_inline)) char *TsvHead(char *o, const Historia &h)
{
	o = Date(o, h);
	*o++ = '\t';
	o = Time(o, h);
	*o++ = '\t';
	o = Address(o, h);
	*o++ = '\t';
	return o;
}

char *Tsv(char *o, const Historia &h)
{
	o = TsvHead(o, h);
	return o + Name(h, o);
}

/* The start of a formula to a spreadsheet that opens the file: OWASP's list. */
inline bool StartsFormula(char c)
{
	return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

/*
 * The field just written at [from, o), which holds no comma, quote or
 * line end, as CsvText writes it: a damaged record's negative year, hour
 * or zone ("-005-01-01", "-1:05", "-5:341/12.0") is guarded as a name is,
 * or a spreadsheet would reckon the date as the sum -5 - 1 - 1.
 */
inline char *CsvMade(char *from, char *o)
{
	if (bCsvRaw || !StartsFormula(*from))
		return o;
	std::memmove(from + 2, from, static_cast<size_t>(o - from));
	from[0] = '"';
	from[1] = '\'';
	o += 2;
	*o++ = '"';
	return o;
}

/* The date, time and address, each with the comma after it. */
inline __attribute__((always_inline)) char *CsvHead(char *o, const Historia &h)
{
	o = CsvMade(o, Date(o, h));
	*o++ = ',';
	o = CsvMade(o, Time(o, h));
	*o++ = ',';
	o = CsvMade(o, Address(o, h));
	*o++ = ',';
	return o;
}

char *Csv(char *o, const Historia &h)
{
	o = CsvHead(o, h);
	NameText name;
	Decode(h, name);
	if ((bCsvRaw || name.n == 0 || !StartsFormula(name.text[0])) &&
	    !NeedsQuotes(name.text, name.n, name.n + kStep))
		return CopyName(o, name);
	return CsvText(o, name.text, name.n);
}

/* The object's keys up to the name's string, opened. */
inline __attribute__((always_inline)) char *JsonHead(char *o, const Historia &h)
{
	o = Text(o, "{\"date\":\"");
	o = Date(o, h);
	o = Text(o, "\",\"time\":\"");
	o = Time(o, h);
	o = Text(o, "\",\"zone\":");
	o = Number(o, Campo(h, kZone));
	o = Text(o, ",\"net\":");
	o = Number(o, Campo(h, kNet));
	o = Text(o, ",\"node\":");
	o = Number(o, Campo(h, kNode));
	o = Text(o, ",\"point\":");
	o = Number(o, Campo(h, kPoint));
	o = Text(o, ",\"address\":\"");
	o = Address(o, h);
	return Text(o, "\",\"name\":\"");
}

char *Json(char *o, const Historia &h)
{
	o = JsonHead(o, h);
	NameText name;
	Decode(h, name);
	o = JsonEscaped(o, name.text, name.n, name.n + kStep);
	return Text(o, "\"}");
}

} // namespace

/* RFC 4180: quoted when it holds a comma, a quote or a line end, its
 * quotes doubled; quoted too when it is guarded, the ' inside the quotes,
 * as spreadsheets and CSV readers both expect it. */
char *CsvText(char *o, const char *s, size_t n)
{
	const bool guard = !bCsvRaw && n > 0 && StartsFormula(s[0]);
	bool quote = guard || NeedsQuotes(s, n, n);
	if (!quote) {
		std::memcpy(o, s, n);
		return o + n;
	}
	*o++ = '"';
	if (guard)
		*o++ = '\'';
	for (size_t i = 0; i < n; i++) {
		if (s[i] == '"')
			*o++ = '"';
		*o++ = s[i];
	}
	*o++ = '"';
	return o;
}

/* The inside of a JSON string: " and \ escaped, and any control
 * character, though the decoded name holds none. */
char *JsonText(char *o, const char *s, size_t n)
{
	return JsonEscaped(o, s, n, n);
}

namespace {

static_assert(size_t{kRowMost} <= size_t{kOutSize}, "a row must fit in the output buffer");

/* The columns of a session's row, in order. */
const char *const kSessionColumns[] = {
	"date", "time", "address", "name", "direction", "result", "reason", "closed", "addresses",
	"sysop", "location", "mailer", "host", "ip", "protected", "files_sent", "bytes_sent",
	"files_received", "bytes_received", "seconds",
};

void SessionHeader(char separator)
{
	char line[256];
	char *o = line;
	for (const char *c : kSessionColumns) {
		if (o != line)
			*o++ = separator;
		size_t n = std::strlen(c);
		std::memcpy(o, c, n);
		o += n;
	}
	*o++ = '\n';
	OutPut(line, static_cast<size_t>(o - line));
}

/* "%llu": a session's counts and sizes. */
char *Decimal(char *o, uint64_t v)
{
	char tmp[20];
	char *end = tmp + sizeof tmp, *d = end;
	do {
		*--d = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v);
	std::memcpy(o, d, static_cast<size_t>(end - d));
	return o + (end - d);
}

/* A C string's bytes, its NUL left out: the words of session.h. */
char *Copy(char *o, const char *s)
{
	size_t n = std::strlen(s);
	std::memcpy(o, s, n);
	return o + n;
}

/* The n bytes of a text of the log (it ends sooner at a NUL) decoded as
 * a name is, into out, which has room for cap bytes; its length. */
size_t Decoded(const char *s, size_t n, char *out, size_t cap)
{
	return NameToUtf8(reinterpret_cast<const unsigned char *>(s), n, out, cap);
}

/* A whole text of the session into out (kSessionUtf8Most bytes). */
size_t Decoded(const char *s, char *out)
{
	return Decoded(s, kSessionTextMost, out, kSessionUtf8Most);
}

/* The addresses as a TSV or CSV field holds them, each decoded, one
 * space between them, into out (kSessionUtf8Most bytes); the length. */
size_t JoinedAddresses(const Session &s, char *out)
{
	char *o = out;
	const char *at = s.addresses, *from;
	while (NextAddress(at, from)) {
		if (o != out)
			*o++ = ' ';
		size_t room = kSessionUtf8Most - static_cast<size_t>(o - out);
		o += Decoded(from, static_cast<size_t>(at - from), o, room);
	}
	*o = 0;
	return static_cast<size_t>(o - out);
}

const char *YesNo(bool b)
{
	return b ? "yes" : "no";
}

/* The fields after the texts, each after a separator. */
char *Counts(char *o, const Session &s, char separator)
{
	*o++ = separator;
	o = Decimal(o, s.filesSent);
	*o++ = separator;
	o = Decimal(o, s.bytesSent);
	*o++ = separator;
	o = Decimal(o, s.filesReceived);
	*o++ = separator;
	o = Decimal(o, s.bytesReceived);
	*o++ = separator;
	return Decimal(o, s.seconds);
}

/* A text of the session as a TSV field, after its tab: decoded, it holds
 * no tab or line end. */
char *TsvText(char *o, const char *s)
{
	*o++ = '\t';
	return o + Decoded(s, o);
}

char *TsvSession(char *o, const Historia &h, const Session &s)
{
	o = TsvHead(o, h);
	o += Decoded(s.system, o);
	*o++ = '\t';
	o = Copy(o, DirectionName(s.direction));
	*o++ = '\t';
	o = Copy(o, ResultName(s.result));
	*o++ = '\t';
	o = Copy(o, ReasonName(s.reason));
	*o++ = '\t';
	o = Copy(o, YesNo(s.closed));
	*o++ = '\t';
	o += JoinedAddresses(s, o);
	for (const char *t : {s.sysop, s.location, s.mailer, s.host, s.ip})
		o = TsvText(o, t);
	*o++ = '\t';
	o = Copy(o, YesNo(s.passwordProtected));
	return Counts(o, s, '\t');
}

/* A text of the session as a CSV field, after its comma. */
char *CsvField(char *o, const char *s)
{
	char text[kSessionUtf8Most];
	*o++ = ',';
	return CsvText(o, text, Decoded(s, text));
}

char *CsvSession(char *o, const Historia &h, const Session &s)
{
	char text[kSessionUtf8Most];
	o = CsvHead(o, h);
	o = CsvText(o, text, Decoded(s.system, text));
	*o++ = ',';
	o = Copy(o, DirectionName(s.direction));
	*o++ = ',';
	o = Copy(o, ResultName(s.result));
	*o++ = ',';
	o = Copy(o, ReasonName(s.reason));
	*o++ = ',';
	o = Copy(o, YesNo(s.closed));
	*o++ = ',';
	o = CsvText(o, text, JoinedAddresses(s, text));
	for (const char *t : {s.sysop, s.location, s.mailer, s.host, s.ip})
		o = CsvField(o, t);
	*o++ = ',';
	o = Copy(o, YesNo(s.passwordProtected));
	return Counts(o, s, ',');
}

const char *TrueFalse(bool b)
{
	return b ? "true" : "false";
}

/* ,"key":"text" of a text of the session; key holds its quotes and colon. */
char *JsonField(char *o, const char *key, const char *s)
{
	char text[kSessionUtf8Most];
	*o++ = ',';
	o = Copy(o, key);
	*o++ = '"';
	o = JsonText(o, text, Decoded(s, text));
	*o++ = '"';
	return o;
}

/* The addresses as an array of strings, each decoded. */
char *JsonAddresses(char *o, const Session &s)
{
	char text[kSessionUtf8Most];
	*o++ = '[';
	const char *at = s.addresses, *from;
	bool first = true;
	while (NextAddress(at, from)) {
		if (!first)
			*o++ = ',';
		first = false;
		*o++ = '"';
		size_t n = Decoded(from, static_cast<size_t>(at - from), text, sizeof text);
		o = JsonText(o, text, n);
		*o++ = '"';
	}
	*o++ = ']';
	return o;
}

char *JsonSession(char *o, const Historia &h, const Session &s)
{
	char text[kSessionUtf8Most];
	o = JsonHead(o, h);
	o = JsonText(o, text, Decoded(s.system, text));
	o = Text(o, "\",\"direction\":\"");
	o = Copy(o, DirectionName(s.direction));
	o = Text(o, "\",\"result\":\"");
	o = Copy(o, ResultName(s.result));
	o = Text(o, "\",\"reason\":\"");
	o = Copy(o, ReasonName(s.reason));
	o = Text(o, "\",\"closed\":");
	o = Copy(o, TrueFalse(s.closed));
	o = Text(o, ",\"addresses\":");
	o = JsonAddresses(o, s);
	o = JsonField(o, "\"sysop\":", s.sysop);
	o = JsonField(o, "\"location\":", s.location);
	o = JsonField(o, "\"mailer\":", s.mailer);
	o = JsonField(o, "\"host\":", s.host);
	o = JsonField(o, "\"ip\":", s.ip);
	o = Text(o, ",\"protected\":");
	o = Copy(o, TrueFalse(s.passwordProtected));
	o = Text(o, ",\"files_sent\":");
	o = Decimal(o, s.filesSent);
	o = Text(o, ",\"bytes_sent\":");
	o = Decimal(o, s.bytesSent);
	o = Text(o, ",\"files_received\":");
	o = Decimal(o, s.filesReceived);
	o = Text(o, ",\"bytes_received\":");
	o = Decimal(o, s.bytesReceived);
	o = Text(o, ",\"seconds\":");
	o = Decimal(o, s.seconds);
	*o++ = '}';
	return o;
}

} // namespace

void WriteHeader(Output f, bool sessions)
{
	static const char tsv[] = "date\ttime\taddress\tname\n", csv[] = "date,time,address,name\n";
	switch (f) {
	case Output::kTsv:
		if (sessions)
			SessionHeader('\t');
		else
			OutPut(tsv, sizeof tsv - 1);
		break;
	case Output::kCsv:
		if (sessions)
			SessionHeader(',');
		else
			OutPut(csv, sizeof csv - 1);
		break;
	case Output::kJson:
	case Output::kScreen:
	case Output::kHtml:
		break;
	}
}

size_t FormatRow(const Historia &h, Output f, char *buf)
{
	char *o = buf;
	switch (f) {
	case Output::kTsv:
		o = Tsv(buf, h);
		break;
	case Output::kCsv:
		o = Csv(buf, h);
		break;
	case Output::kJson:
		o = Json(buf, h);
		break;
	case Output::kScreen:
	case Output::kHtml:
		return 0;
	}
	*o++ = '\n';
	return static_cast<size_t>(o - buf);
}

size_t FormatSessionRow(const Historia &h, const Session *session, Output f, char *buf)
{
	if (!session)
		return FormatRow(h, f, buf);
	char *o = buf;
	switch (f) {
	case Output::kTsv:
		o = TsvSession(buf, h, *session);
		break;
	case Output::kCsv:
		o = CsvSession(buf, h, *session);
		break;
	case Output::kJson:
		o = JsonSession(buf, h, *session);
		break;
	case Output::kScreen:
	case Output::kHtml:
		return 0;
	}
	*o++ = '\n';
	return static_cast<size_t>(o - buf);
}

/* A record's row asks for no more room than it needs: the buffer is
 * flushed as seldom as before there were sessions. */
void WriteRow(const Historia &h, Output f)
{
	if (gSession) {
		char *o = OutRoom(kRowMost);
		out.p = o + FormatSessionRow(h, gSession, f, o);
		return;
	}
	char *o = OutRoom(kRecordRowMost);
	out.p = o + FormatRow(h, f, o);
}
