/*
 * The read-ahead buffer: a read inside the bytes it holds is a copy; one
 * that is not loads the buffer afresh around it (ending at it when
 * reading backwards).  A read larger than the buffer goes to the file
 * directly.  Only a read that goes to the file can fail: a copy from the
 * buffer never looks at the error.
 */
#include "readahead.h"

#include "regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/*
 * Loads the buffer with bytes that hold [off, off + n) if the file does.  A read
 * that fails is tried again on those bytes alone: a bad block among the
 * bytes read ahead (or behind) must not cost the ones asked for.
 */
void Load(ReadAhead &ra, int64_t off, size_t n, bool backwards)
{
	int64_t enough = EndOf(off, n);
	int64_t start = off;
	if (backwards) {
		start = enough - static_cast<int64_t>(kReadAheadSize);
		if (start < 0)
			start = 0;
	}
	ra.start = start;
	ra.len = ReadAt(ra.fd, ra.bytes, kReadAheadSize, start, enough, ra.error);
	if (ra.error) {
		ra.start = off;
		ra.len = ReadAt(ra.fd, ra.bytes, n, off, enough, ra.error);
	}
}

} // namespace

int ReadAheadOpen(ReadAhead &ra, const char *path)
{
	int why;
	int fd = OpenRegular(path, why);
	if (fd < 0)
		return why;
	ra.fd = fd;
	ra.pos = 0;
	ra.lost = false;
	ra.start = 0;
	ra.len = 0;
	ra.error = 0;
	return 0;
}

void ReadAheadClose(ReadAhead &ra)
{
	if (ra.fd >= 0)
		close(ra.fd);
	ra.fd = -1;
	ra.pos = 0;
	ra.lost = false;
	ra.len = 0;
}

void ReadAheadSeek(ReadAhead &ra, int64_t offset, int origin)
{
	int64_t from = 0;
	if (origin == 2) {
		struct stat st;
		if (fstat(ra.fd, &st) != 0) {
			ra.lost = true;
			return;
		}
		from = st.st_size;
	} else if (origin == 1) {
		from = ra.pos;
	}
	int64_t to;
	ra.lost = __builtin_add_overflow(from, offset, &to) || to < 0;
	if (!ra.lost)
		ra.pos = to;
}

int64_t ReadAheadTell(const ReadAhead &ra)
{
	return ra.pos;
}

size_t ReadAheadRead(ReadAhead &ra, void *buf, size_t size, size_t count)
{
	size_t n = size * count;
	if (ra.lost || size == 0 || n / size != count) {
		ra.error = 0;
		return 0;
	}
	if (n > kReadAheadSize) {
		size_t got = ReadAt(ra.fd, static_cast<char *>(buf), n, ra.pos, EndOf(ra.pos, n),
				    ra.error);
		if (ra.error)
			return 0;
		ra.pos += static_cast<int64_t>(got);
		return got / size;
	}
	/* Neither is negative, so their difference cannot overflow where
	 * pos + n could. */
	int64_t end = ra.start + static_cast<int64_t>(ra.len);
	if (ra.pos < ra.start || static_cast<int64_t>(n) > end - ra.pos) {
		Load(ra, ra.pos, n, ra.pos < ra.start);
		end = ra.start + static_cast<int64_t>(ra.len);
	}
	int64_t have = end - ra.pos;
	if (ra.pos < ra.start || have <= 0)
		return 0;
	const char *from = ra.bytes + (ra.pos - ra.start);
	if (have >= static_cast<int64_t>(n)) {
		/* Whole: the usual case, and a copy of a known length. */
		std::memcpy(buf, from, n);
		ra.pos += static_cast<int64_t>(n);
		return count;
	}
	/* Short: the end of the file, or a read that failed after a load. */
	if (ra.error)
		return 0;
	size_t got = static_cast<size_t>(have);
	std::memcpy(buf, from, got);
	ra.pos += static_cast<int64_t>(got);
	return got / size;
}

void ReadAheadForget(ReadAhead &ra)
{
	ra.len = 0;
}
