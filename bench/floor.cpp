/*
 * zelga_floor: the least work that lists a call-history file, as the
 * benchmark's yardstick for zelga.
 *
 *   zelga_floor FILE
 *
 * It writes zelga's call lines for every whole 102-byte record, oldest
 * first, and nothing else: no paging, no summary, no banner.  The file is
 * read with pread in 64 KiB chunks and the lines go out in 64 KiB blocks;
 * each line is built by hand, digits from a table of pairs.  Whatever the
 * field values, the line is byte for byte what printf makes of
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
	/* Nine fields of at most six bytes ("-32768"), nine separators, the name, the newline. */
	kMaxLine = 9 * 6 + 9 + kNameWidth + 1,
};

const char kPairs[] =
	"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
	"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
	"8081828384858687888990919293949596979899";

/* Room for a chunk and the piece of a record the last chunk cut off. */
unsigned char in[kRecordSize + kChunk];
/* A block and one more line, so a line is never split while it is built. */
char out[kBlock + kMaxLine];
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
	q[0] = kPairs[2 * v];
	q[1] = kPairs[2 * v + 1];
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

void Line(const unsigned char *r)
{
	char *line = out + outLen, *q = line;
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
	q = Plain(q, Field(r, kZone));
	*q++ = ':';
	q = Plain(q, Field(r, kNet));
	*q++ = '/';
	q = Plain(q, Field(r, kNode));
	*q++ = '.';
	q = Plain(q, Field(r, kPoint));
	*q++ = ' ';
	while (q < line + kPrefixWidth)
		*q++ = ' ';

	/* The name ends at its NUL or at 42 bytes, well inside the record. */
	std::memset(q, ' ', kNameWidth);
	const unsigned char *name = r + kName;
	for (int i = 0; i < kNameWidth && name[i] != 0; i++) {
		unsigned char c = name[i];
		q[i] = c < 0x20 || c >= 0x80 ? ' ' : static_cast<char>(c);
	}
	q += kNameWidth;
	*q++ = '\n';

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
