/*
 * zelga_floor: the least work that lists a call-history file, as the
 * benchmark's yardstick for zelga.
 *
 *   zelga_floor FILE
 *
 * It writes zelga's call lines for every whole 102-byte record, oldest
 * first, and nothing else: no paging, no summary, no banner.  The file is
 * read with pread in 64 KiB chunks and the lines go out in 64 KiB blocks;
 * each line is built in place in the block straight from the chunk:
 * digits two at a time from the program's table of pairs, the usual date
 * and time at fixed places, the name copied once, cleaned 16 bytes at a
 * time.  Whatever the field values, the line is byte for byte what
 * printf makes of
 *
 *   "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d "   day month year hour minute
 *                                             zone net node point
 *
 * padded with spaces to 35 bytes, then the cleaned name as "%-42.42s\n".
 * bench/run.sh checks that against zelga's own output.
 */
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "two_digits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum {
	kRecordSize = 102,
	kDay = 4, kMonth = 2, kYear = 0, kHour = 6, kMinute = 8,
	kZone = 12, kNet = 14, kNode = 16, kPoint = 18,
	kName = 21,
	kPrefixWidth = 35,
	kNameWidth = 42,
	kChunk = 64 * 1024,
	kBlock = 64 * 1024,
	/* The name is read and written in whole steps of 16 bytes. */
	kNameSteps = 48,
	/*
	 * What a line may write: nine fields of at most six bytes ("-32768")
	 * and nine separators, then the name's steps, and blanks laid in
	 * steps from the name's end.
	 */
	kLineRoom = 9 * 6 + 9 + 2 * kNameSteps,
};

/* Room for a chunk and the piece of a record the last chunk cut off. */
unsigned char in[kRecordSize + kChunk];
/* A block and one more line, so a line is never split while it is built. */
char out[kBlock + kLineRoom];
size_t outLen = 0;

[[noreturn]] void Fail(const char *what, const char *path)
{
	std::fprintf(stderr, "zelga_floor: %s %s: %s\n", what, path, std::strerror(errno));
	std::exit(1);
}

void WriteAll(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t put = write(1, p, n);
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			Fail("cannot write", "standard output");
		p += put;
		n -= static_cast<size_t>(put);
	}
}

inline int Field(const unsigned char *r, int off)
{
	return static_cast<int16_t>(static_cast<uint16_t>(r[off] | r[off + 1] << 8));
}

inline char *Pair(char *q, unsigned v)
{
	__builtin_memcpy(q, kPairs + 2 * v, 2);
	return q + 2;
}

/*
 * printf's "%W.Pd" of v, for the general case: digits of the magnitude,
 * zeros up to P digits, the sign, spaces up to W bytes.
 */
char *Signed(char *q, int v, int width, int prec)
{
	char tmp[16];
	char *end = tmp + sizeof tmp, *s = end;
	unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
	while (u >= 100) {
		s -= 2;
		Pair(s, u % 100);
		u /= 100;
	}
	if (u >= 10) {
		s -= 2;
		Pair(s, u);
	} else {
		*--s = static_cast<char>('0' + u);
	}
	while (end - s < prec)
		*--s = '0';
	if (v < 0)
		*--s = '-';
	while (end - s < width)
		*--s = ' ';
	size_t n = static_cast<size_t>(end - s);
	std::memcpy(q, s, n);
	return q + n;
}

/* "%2d": a call's day and hour, nearly always 0 to 99. */
inline char *Width2(char *q, int v)
{
	if (static_cast<unsigned>(v) < 10) {
		q[0] = ' ';
		q[1] = static_cast<char>('0' + v);
		return q + 2;
	}
	if (static_cast<unsigned>(v) < 100)
		return Pair(q, static_cast<unsigned>(v));
	return Signed(q, v, 2, 1);
}

/* "%2.2d": month and minute. */
inline char *Zero2(char *q, int v)
{
	if (static_cast<unsigned>(v) < 100)
		return Pair(q, static_cast<unsigned>(v));
	return Signed(q, v, 2, 2);
}

/* "%4d": the year, nearly always four digits. */
inline char *Width4(char *q, int v)
{
	if (v >= 1000 && v < 10000) {
		Pair(q, static_cast<unsigned>(v / 100));
		return Pair(q + 2, static_cast<unsigned>(v % 100));
	}
	return Signed(q, v, 4, 1);
}

/* "%d": the address, mostly one to three digits. */
inline char *Plain(char *q, int v)
{
	if (static_cast<unsigned>(v) < 10) {
		*q = static_cast<char>('0' + v);
		return q + 1;
	}
	if (static_cast<unsigned>(v) < 100)
		return Pair(q, static_cast<unsigned>(v));
	if (static_cast<unsigned>(v) < 1000) {
		*q = static_cast<char>('0' + v / 100);
		return Pair(q + 1, static_cast<unsigned>(v % 100));
	}
	return Signed(q, v, 0, 1);
}

/* "%2d/%2.2d/%4d %2d:%2.2d " of any date and time. */
char *AnyDateTime(char *q, const unsigned char *r)
{
	q = Width2(q, Field(r, kDay));
	*q++ = '/';
	q = Zero2(q, Field(r, kMonth));
	*q++ = '/';
	q = Width4(q, Field(r, kYear));
	*q++ = ' ';
	q = Width2(q, Field(r, kHour));
	*q++ = ':';
	q = Zero2(q, Field(r, kMinute));
	*q++ = ' ';
	return q;
}

/*
 * The same of a call's date and time, 17 bytes at fixed places: the day,
 * month, hour and minute below 64 (one test of their bits) and a year of
 * four digits.
 */
inline char *DateTime(char *q, const unsigned char *r)
{
	unsigned day = static_cast<unsigned>(Field(r, kDay));
	unsigned month = static_cast<unsigned>(Field(r, kMonth));
	unsigned year = static_cast<unsigned>(Field(r, kYear));
	unsigned hour = static_cast<unsigned>(Field(r, kHour));
	unsigned minute = static_cast<unsigned>(Field(r, kMinute));
	if ((day | month | hour | minute) >= 64 || year - 1000 >= 9000)
		return AnyDateTime(q, r);
	__builtin_memcpy(q, kSpaced + 2 * day, 2);
	q[2] = '/';
	Pair(q + 3, month);
	q[5] = '/';
	Pair(q + 6, year / 100);
	Pair(q + 8, year % 100);
	q[10] = ' ';
	__builtin_memcpy(q + 11, kSpaced + 2 * hour, 2);
	q[13] = ':';
	Pair(q + 14, minute);
	q[16] = ' ';
	return q + 17;
}

/* The bytes before the name's first NUL, 42 at most. */
inline size_t NameLength(const unsigned char *name)
{
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	uint64_t nul = uint64_t{1} << kNameWidth;
	for (int i = 0; i < kNameSteps; i += 16) {
		__m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name + i));
		nul |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))) << i;
	}
	return static_cast<size_t>(__builtin_ctzll(nul));
#else
	return strnlen(reinterpret_cast<const char *>(name), kNameWidth);
#endif
}

typedef unsigned char Bytes __attribute__((vector_size(16)));

/*
 * "%-42.42s\n" of the name, each byte below 0x20 as a signed char a
 * blank: the name's 48 bytes cleaned in three steps (flipped by 0x80,
 * signed order is unsigned order, and the blank a maximum), then blanks
 * laid over what follows its NUL.
 */
inline char *Name(char *q, const unsigned char *name)
{
	const Bytes flip = Bytes{} + 0x80, blank = Bytes{} + (' ' ^ 0x80);
	size_t len = NameLength(name);
	for (int i = 0; i < kNameSteps; i += 16) {
		Bytes c;
		std::memcpy(&c, name + i, sizeof c);
		c ^= flip;
		Bytes shown = (c > blank ? c : blank) ^ flip;
		std::memcpy(q + i, &shown, sizeof shown);
	}
	std::memset(q + len, ' ', kNameSteps);
	q[kNameWidth] = '\n';
	return q + kNameWidth + 1;
}

void Line(const unsigned char *r)
{
	char *line = out + outLen;
	/* The blanks that pad a short prefix, laid first. */
	std::memset(line, ' ', kPrefixWidth);
	char *q = DateTime(line, r);
	q = Plain(q, Field(r, kZone));
	*q++ = ':';
	q = Plain(q, Field(r, kNet));
	*q++ = '/';
	q = Plain(q, Field(r, kNode));
	*q++ = '.';
	q = Plain(q, Field(r, kPoint));
	*q++ = ' ';
	q = Name(q < line + kPrefixWidth ? line + kPrefixWidth : q, r + kName);

	outLen = static_cast<size_t>(q - out);
	if (outLen >= kBlock) {
		WriteAll(out, kBlock);
		outLen -= kBlock;
		std::memmove(out, out + kBlock, outLen);
	}
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: zelga_floor FILE\n");
		return 2;
	}
	int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		Fail("cannot open", argv[1]);

	/* have: bytes in `in`, the first of them a cut-off record's start. */
	size_t have = 0;
	off_t pos = 0;
	for (;;) {
		ssize_t got = pread(fd, in + have, kChunk, pos);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			Fail("cannot read", argv[1]);
		if (got == 0)
			break;
		pos += got;
		have += static_cast<size_t>(got);
		size_t k = 0;
		for (; k + kRecordSize <= have; k += kRecordSize)
			Line(in + k);
		have -= k;
		std::memmove(in, in + k, have);
	}
	/* A trailing piece shorter than a record is never listed. */
	WriteAll(out, outLen);
	close(fd);
	return 0;
}
