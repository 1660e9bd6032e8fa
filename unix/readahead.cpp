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
void Load(ReadAhead &w, int64_t off, size_t n, bool backwards)
{
	int64_t enough = EndOf(off, n);
	int64_t start = off;
	if (backwards) {
		start = enough - static_cast<int64_t>(kReadAheadSize);
		if (start < 0)
			start = 0;
	}
	w.start = start;
	w.len = ReadAt(w.fd, w.bytes, kReadAheadSize, start, enough, w.error);
	if (w.error) {
		w.start = off;
		w.len = ReadAt(w.fd, w.bytes, n, off, enough, w.error);
	}
}

} // namespace

int ReadAheadOpen(ReadAhead &w, const char *path)
{
	int why;
	int fd = OpenRegular(path, why);
	if (fd < 0)
		return why;
	w.fd = fd;
	w.pos = 0;
	w.lost = false;
	w.start = 0;
	w.len = 0;
	w.error = 0;
	return 0;
}

void ReadAheadClose(ReadAhead &w)
{
	if (w.fd >= 0)
		close(w.fd);
	w.fd = -1;
	w.pos = 0;
	w.lost = false;
	w.len = 0;
}

void ReadAheadSeek(ReadAhead &w, int64_t offset, int origin)
{
	int64_t from = 0;
	if (origin == 2) {
		struct stat st;
		if (fstat(w.fd, &st) != 0) {
			w.lost = true;
			return;
		}
		from = st.st_size;
	} else if (origin == 1) {
		from = w.pos;
	}
	int64_t to;
	w.lost = __builtin_add_overflow(from, offset, &to) || to < 0;
	if (!w.lost)
		w.pos = to;
}

int64_t ReadAheadTell(const ReadAhead &w)
{
	return w.pos;
}

size_t ReadAheadRead(ReadAhead &w, void *buf, size_t size, size_t count)
{
	size_t n = size * count;
	if (w.lost || size == 0 || n / size != count) {
		w.error = 0;
		return 0;
	}
	if (n > kReadAheadSize) {
		size_t got = ReadAt(w.fd, static_cast<char *>(buf), n, w.pos, EndOf(w.pos, n),
				    w.error);
		if (w.error)
			return 0;
		w.pos += static_cast<int64_t>(got);
		return got / size;
	}
	/* Neither is negative, so their difference cannot overflow where
	 * pos + n could. */
	int64_t end = w.start + static_cast<int64_t>(w.len);
	if (w.pos < w.start || static_cast<int64_t>(n) > end - w.pos) {
		Load(w, w.pos, n, w.pos < w.start);
		end = w.start + static_cast<int64_t>(w.len);
	}
	int64_t have = end - w.pos;
	if (w.pos < w.start || have <= 0)
		return 0;
	const char *from = w.bytes + (w.pos - w.start);
	if (have >= static_cast<int64_t>(n)) {
		/* Whole: the usual case, and a copy of a known length. */
		std::memcpy(buf, from, n);
		w.pos += static_cast<int64_t>(n);
		return count;
	}
	/* Short: the end of the file, or a read that failed after a load. */
	if (w.error)
		return 0;
	size_t got = static_cast<size_t>(have);
	std::memcpy(buf, from, got);
	w.pos += static_cast<int64_t>(got);
	return got / size;
}

void ReadAheadForget(ReadAhead &w)
{
	w.len = 0;
}
