/*
 * The call line's two formats by hand: digits two at a time from a
 * table, widths and precisions fixed where they are known, the date and
 * time in their usual ranges at fixed places.
 */
#include "callline.h"

#include <cstdint>
#include <cstring>

#include "two_digits.h"

namespace {

/*
 * The two bytes of a table entry.  The builtin moves them in one load
 * and one store; nothing here can go out of bounds for the checked copy
 * to catch.
 */
inline void Two(char *o, const char *table, unsigned v)
{
	__builtin_memcpy(o, table + 2 * v, 2);
}

/* The two digits of v, below 100. */
inline char *Pair(char *o, unsigned v)
{
	Two(o, kPairs, v);
	return o + 2;
}

/* The digits of v, written backwards ending at q; returns their start. */
char *DigitsBefore(char *q, unsigned v)
{
	while (v >= 100) {
		unsigned r = v % 100;
		v /= 100;
		q = Pair(q - 2, r) - 2;
	}
	if (v >= 10) {
		q = Pair(q - 2, v) - 2;
	} else {
		*--q = static_cast<char>('0' + v);
	}
	return q;
}

/*
 * v as "%W.Pd" prints it (P 0: no precision), followed by sep; returns
 * the end.  A record's values mostly have the width of their field (the
 * year four digits, the address below 1000): those take no loop.
 */
template <int W, int P>
inline __attribute__((always_inline)) char *Field(char *o, int v, char sep)
{
	unsigned u = static_cast<unsigned>(v);
	if (W == 2 && u < 100) {
		if (P == 2 || u >= 10) {
			o = Pair(o, u);
		} else {
			o[0] = ' ';
			o[1] = static_cast<char>('0' + u);
			o += 2;
		}
	} else if (W == 4 && u - 1000 < 9000) {
		o = Pair(Pair(o, u / 100), u % 100);
	} else if (W == 0 && u < 1000) {
		if (u < 10) {
			*o++ = static_cast<char>('0' + u);
		} else if (u < 100) {
			o = Pair(o, u);
		} else {
			*o++ = static_cast<char>('0' + u / 100);
			o = Pair(o, u % 100);
		}
	} else {
		char tmp[12];
		char *end = tmp + sizeof tmp;
		bool neg = v < 0;
		char *d = DigitsBefore(end, neg ? 0u - u : u);
		int nd = static_cast<int>(end - d);
		int zeros = P > nd ? P - nd : 0;
		for (int i = nd + zeros + (neg ? 1 : 0); i < W; i++)
			*o++ = ' ';
		if (neg)
			*o++ = '-';
		for (int i = 0; i < zeros; i++)
			*o++ = '0';
		while (d < end)
			*o++ = *d++;
	}
	*o++ = sep;
	return o;
}

/* The fields are 16-bit: kept so, no prefix outgrows kPrefixMost. */
inline unsigned U(int v)
{
	return static_cast<unsigned>(static_cast<int16_t>(v));
}

inline int S(int v)
{
	return static_cast<int16_t>(v);
}

/* "%d:%d/%d.%d " of the address. */
inline __attribute__((always_inline)) char *Address(char *o, const CallFields &f)
{
	o = Field<0, 0>(o, S(f.zone), ':');
	o = Field<0, 0>(o, S(f.net), '/');
	o = Field<0, 0>(o, S(f.node), '.');
	return Field<0, 0>(o, S(f.point), ' ');
}

/*
 * "%2d/%2.2d/%4d " and "%2d:%2.2d " of a date and a time in the usual
 * ranges: at fixed places, from tables.
 */
inline __attribute__((always_inline)) char *UsualDate(char *o, unsigned day, unsigned month,
						      unsigned year)
{
	Two(o, kSpaced, day);
	o[2] = '/';
	Two(o + 3, kPairs, month);
	o[5] = '/';
	Two(o + 6, kPairs, year / 100);
	Two(o + 8, kPairs, year % 100);
	o[10] = ' ';
	return o + 11;
}

inline __attribute__((always_inline)) char *UsualTime(char *o, unsigned hour, unsigned minute)
{
	Two(o, kSpaced, hour);
	o[2] = ':';
	Two(o + 3, kPairs, minute);
	o[5] = ' ';
	return o + 6;
}

inline char *Mark(char *o, char mark)
{
	if (mark)
		*o++ = mark;
	return o;
}

inline __attribute__((always_inline)) char *Prefix(char *o, const CallFields &f, PrefixMarks m)
{
	unsigned day = U(f.day), month = U(f.month), year = U(f.year);
	unsigned hour = U(f.hour), minute = U(f.minute);
	o = Mark(o, m.date);
	if ((day | month | hour | minute) < 100 && year - 1000 < 9000) {
		o = UsualTime(Mark(UsualDate(o, day, month, year), m.time), hour, minute);
		return Address(Mark(o, m.address), f);
	}
	o = Field<2, 0>(o, S(f.day), '/');
	o = Field<2, 2>(o, S(f.month), '/');
	o = Field<4, 0>(o, S(f.year), ' ');
	o = Mark(o, m.time);
	o = Field<2, 0>(o, S(f.hour), ':');
	o = Field<2, 2>(o, S(f.minute), ' ');
	return Address(Mark(o, m.address), f);
}

/* A byte that may mark a place in a format: not NUL, not printable. */
inline bool IsMark(char c)
{
	return c > 0 && c < 0x20;
}

/* Matches the literal piece at fmt, a mark before it or not. */
const char *MatchPiece(const char *fmt, const char *piece, size_t n, char &mark)
{
	mark = IsMark(*fmt) ? *fmt++ : 0;
	/* Most formats differ at once; strncmp stops at a shorter one's end. */
	if (*fmt != *piece || std::strncmp(fmt, piece, n) != 0)
		return nullptr;
	return fmt + n;
}

} // namespace

size_t FormatPrefix(char *buf, size_t cap, const CallFields &field, PrefixMarks m)
{
	if (cap > kPrefixMost) {
		char *end = Prefix(buf, field, m);
		*end = 0;
		return static_cast<size_t>(end - buf);
	}
	char tmp[kPrefixMost + 8];
	size_t n = static_cast<size_t>(Prefix(tmp, field, m) - tmp);
	if (cap > 0) {
		size_t k = n < cap - 1 ? n : cap - 1;
		std::memcpy(buf, tmp, k);
		buf[k] = 0;
	}
	return n;
}

void FormatName(char *out, const char *name)
{
	/* Blanks first, of a fixed length, which the compiler lays out in place. */
	std::memset(out, ' ', kNameLength - 1);
	std::memcpy(out, name, strnlen(name, kNameLength - 1));
	out[kNameLength - 1] = '\n';
}

bool IsPrefixFormat(const char *fmt, PrefixMarks &m)
{
	static const char date[] = "%2d/%2.2d/%4d ", time[] = "%2d:%2.2d ", address[] = "%d:%d/%d.%d ";
	fmt = MatchPiece(fmt, date, sizeof date - 1, m.date);
	fmt = fmt ? MatchPiece(fmt, time, sizeof time - 1, m.time) : nullptr;
	fmt = fmt ? MatchPiece(fmt, address, sizeof address - 1, m.address) : nullptr;
	return fmt && *fmt == 0;
}

bool IsNameFormat(const char *fmt, char &mark)
{
	static const char name[] = "%-42.42s\n";
	fmt = MatchPiece(fmt, name, sizeof name - 1, mark);
	return fmt && *fmt == 0;
}
