/*
 * The rows, formatted by hand into the output buffer: a million of them
 * must cost no more than twice the screen listing, so digits come two at
 * a time from a table, the usual date and time at fixed places, and
 * nothing is allocated or formatted by printf.
 */
#include "rows.h"

#include <cstring>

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

char *Tsv(char *o, const Historia &h)
{
	o = Date(o, h);
	*o++ = '\t';
	o = Time(o, h);
	*o++ = '\t';
	o = Address(o, h);
	*o++ = '\t';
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

char *Csv(char *o, const Historia &h)
{
	o = CsvMade(o, Date(o, h));
	*o++ = ',';
	o = CsvMade(o, Time(o, h));
	*o++ = ',';
	o = CsvMade(o, Address(o, h));
	*o++ = ',';
	NameText name;
	Decode(h, name);
	if ((bCsvRaw || name.n == 0 || !StartsFormula(name.text[0])) &&
	    !NeedsQuotes(name.text, name.n, name.n + kStep))
		return CopyName(o, name);
	return CsvText(o, name.text, name.n);
}

char *Json(char *o, const Historia &h)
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
	o = Text(o, "\",\"name\":\"");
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

void WriteHeader(Output f)
{
	static const char tsv[] = "date\ttime\taddress\tname\n", csv[] = "date,time,address,name\n";
	switch (f) {
	case Output::kTsv:
		OutPut(tsv, sizeof tsv - 1);
		break;
	case Output::kCsv:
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

void WriteRow(const Historia &h, Output f)
{
	char *o = OutRoom(kRowMost);
	out.p = o + FormatRow(h, f, o);
}
