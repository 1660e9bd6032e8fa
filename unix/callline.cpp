/*
 * The call line's two formats by hand: digits two at a time from a
 * table, widths and precisions fixed where they are known, the date and
 * time in their usual ranges at fixed places, a mailer's values on a
 * road with no call, the name cleaned 16 bytes at a time.
 */
#include "callline.h"

#include <cstdint>
#include <cstring>

#include "sixteen.h"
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
 * v as "%W.Pd" prints it (P 0: no precision), of any value, followed by
 * sep: for the values no mailer records.
 */
char *Spelled(char *o, int v, int width, int prec, char sep)
{
	char tmp[12];
	char *end = tmp + sizeof tmp;
	unsigned u = static_cast<unsigned>(v);
	bool neg = v < 0;
	char *d = DigitsBefore(end, neg ? 0u - u : u);
	int nd = static_cast<int>(end - d);
	int zeros = prec > nd ? prec - nd : 0;
	for (int i = nd + zeros + (neg ? 1 : 0); i < width; i++)
		*o++ = ' ';
	if (neg)
		*o++ = '-';
	for (int i = 0; i < zeros; i++)
		*o++ = '0';
	while (d < end)
		*o++ = *d++;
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

inline char *Mark(char *o, char mark)
{
	if (mark)
		*o++ = mark;
	return o;
}

/*
 * The prefix of any values.  The fields one by one, not as a CallFields:
 * the usual road keeps them in registers, which a structure passed would
 * have it lay out in memory first.
 */
__attribute__((noinline)) char *AnyPrefix(char *o, int day, int month, int year, int hour,
					  int minute, int zone, int net, int node, int point,
					  PrefixMarks m)
{
	o = Mark(o, m.date);
	o = Spelled(o, day, 2, 0, '/');
	o = Spelled(o, month, 2, 2, '/');
	o = Spelled(o, year, 4, 0, ' ');
	o = Mark(o, m.time);
	o = Spelled(o, hour, 2, 0, ':');
	o = Spelled(o, minute, 2, 2, ' ');
	o = Mark(o, m.address);
	o = Spelled(o, zone, 0, 0, ':');
	o = Spelled(o, net, 0, 0, '/');
	o = Spelled(o, node, 0, 0, '.');
	return Spelled(o, point, 0, 0, ' ');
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

/* "%d" of u followed by sep, if u is below 1000; wide set if not. */
inline char *Small(char *o, unsigned u, char sep, bool &wide)
{
	if (u < 10) {
		*o++ = static_cast<char>('0' + u);
	} else if (u < 100) {
		o = Pair(o, u);
	} else if (u < 1000) {
		*o++ = static_cast<char>('0' + u / 100);
		o = Pair(o, u % 100);
	} else {
		wide = true;
	}
	*o++ = sep;
	return o;
}

/*
 * The prefix of a call as a mailer records it: the day, month, hour and
 * minute below 64 (those of a date and a time are, and one test of their
 * bits tells), a year of four digits and the address's numbers below
 * 1000; at most 33 bytes and the marks, with no call on the way.  Null
 * for any other values, after writing no more than that.
 */
inline __attribute__((always_inline)) char *UsualPrefix(char *o, const CallFields &f,
							PrefixMarks m)
{
	unsigned day = U(f.day), month = U(f.month), year = U(f.year);
	unsigned hour = U(f.hour), minute = U(f.minute);
	if ((day | month | hour | minute) >= 64 || year - 1000 >= 9000)
		return nullptr;
	o = UsualDate(Mark(o, m.date), day, month, year);
	o = UsualTime(Mark(o, m.time), hour, minute);
	o = Mark(o, m.address);
	bool wide = false;
	o = Small(o, U(f.zone), ':', wide);
	o = Small(o, U(f.net), '/', wide);
	o = Small(o, U(f.node), '.', wide);
	o = Small(o, U(f.point), ' ', wide);
	return wide ? nullptr : o;
}

inline __attribute__((always_inline)) char *Prefix(char *o, const CallFields &f, PrefixMarks m)
{
	char *end = UsualPrefix(o, f, m);
	if (end)
		return end;
	return AnyPrefix(o, S(f.day), S(f.month), S(f.year), S(f.hour), S(f.minute), S(f.zone),
			 S(f.net), S(f.node), S(f.point), m);
}

const Bytes kFlip = Bytes{} + 0x80;
const Bytes kFlippedBlank = Bytes{} + (' ' ^ 0x80);

/*
 * The bytes of name before its first NUL, 42 at most: 16 bytes compared
 * with NUL at once, the answers as bits, the lowest bit set the end,
 * found with no call and no loop over the bytes.
 */
inline size_t NameLength(const unsigned char *name)
{
	uint64_t nul = uint64_t{1} << (kNameLength - 1);
	for (size_t i = 0; i < kNameRead; i += kStep)
		nul |= static_cast<uint64_t>(MarkBits(LoadBytes(name + i) == Bytes{})) << i;
	return static_cast<size_t>(__builtin_ctzll(nul));
}

/*
 * "%-42.42s\n" of name once every byte below 0x20 as a signed char is a
 * blank: cleaned 16 bytes at a time, and past the name's end blanks
 * laid over it, also in whole steps, rather than byte by byte.
 */
inline void CleanName(char *o, const unsigned char *name)
{
	size_t len = NameLength(name);
	for (size_t i = 0; i < kNameRead; i += kStep) {
		Bytes c = LoadBytes(name + i);
		/* Flipped, the signed order is the unsigned one: the blank is a maximum. */
		Bytes flipped = c ^ kFlip;
		Bytes shown = (flipped > kFlippedBlank ? flipped : kFlippedBlank) ^ kFlip;
		std::memcpy(o + i, &shown, sizeof shown);
	}
	std::memset(o + len, ' ', kNameRead);
	o[kNameLength - 1] = '\n';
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

char *FormatCallLine(char *o, const CallFields &f, const unsigned char *name)
{
	std::memset(o, ' ', kPrefixPadded);
	if (!UsualPrefix(o, f, {}))
		return nullptr;
	CleanName(o + kPrefixPadded, name);
	return o + kCallLineLength;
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
