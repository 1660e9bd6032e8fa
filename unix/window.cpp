/*
 * The read window: a read inside it is a copy; one that is not loads the
 * window afresh around it (ending at it when reading backwards).  A read
 * larger than the window goes to the file directly.  Only a read that
 * goes to the file can fail: a copy from the window never looks at the
 * error.
 */
#include "window.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Where n bytes from off end, held at the largest position: no byte of
 * a file is past it. */
int64_t EndOf(int64_t off, size_t n)
{
	int64_t end;
	if (n > static_cast<size_t>(INT64_MAX) ||
	    __builtin_add_overflow(off, static_cast<int64_t>(n), &end))
		return INT64_MAX;
	return end;
}

/*
 * pread as far as n bytes at off go, interrupted reads retried; error
 * becomes the errno of a read that failed before enough was reached, or
 * 0.  A failure past enough cannot happen: the reads stop there.
 */
size_t ReadAt(int fd, char *buf, size_t n, int64_t off, int64_t enough, int &error)
{
	size_t got = 0;
	error = 0;
	/* A read that would reach past the largest position is refused
	 * whole (EINVAL), where the bytes before it are merely not there. */
	n = static_cast<size_t>(EndOf(off, n) - off);
	while (got < n) {
		ssize_t r = pread(fd, buf + got, n - got, off + static_cast<int64_t>(got));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			error = errno;
		if (r <= 0)
			break;
		got += static_cast<size_t>(r);
		if (off + static_cast<int64_t>(got) >= enough)
			break;
	}
	return got;
}

/*
 * Loads a window that holds [off, off + n) if the file does.  A read
 * that fails is tried again on those bytes alone: a bad block among the
 * bytes read ahead (or behind) must not cost the ones asked for.
 */
void Load(ReadWindow &w, int64_t off, size_t n, bool backwards)
{
	int64_t enough = EndOf(off, n);
	int64_t start = off;
	if (backwards) {
		start = enough - static_cast<int64_t>(kWindowSize);
		if (start < 0)
			start = 0;
	}
	w.start = start;
	w.len = ReadAt(w.fd, w.bytes, kWindowSize, start, enough, w.error);
	if (w.error) {
		w.start = off;
		w.len = ReadAt(w.fd, w.bytes, n, off, enough, w.error);
	}
}

} // namespace

int WindowOpen(ReadWindow &w, const char *path)
{
	/* O_NONBLOCK: a FIFO must not hang the open. */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0)
		return errno;
	struct stat st;
	int why = 0;
	if (fstat(fd, &st) != 0)
		why = errno;
	else if (!S_ISREG(st.st_mode))
		why = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
	if (why) {
		close(fd);
		return why;
	}
	w.fd = fd;
	w.pos = 0;
	w.lost = false;
	w.start = 0;
	w.len = 0;
	w.error = 0;
	return 0;
}

void WindowClose(ReadWindow &w)
{
	if (w.fd >= 0)
		close(w.fd);
	w.fd = -1;
	w.pos = 0;
	w.lost = false;
	w.len = 0;
}

void WindowSeek(ReadWindow &w, int64_t offset, int origin)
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

int64_t WindowTell(const ReadWindow &w)
{
	return w.pos;
}

size_t WindowRead(ReadWindow &w, void *buf, size_t size, size_t count)
{
	size_t n = size * count;
	if (w.lost || size == 0 || n / size != count) {
		w.error = 0;
		return 0;
	}
	if (n > kWindowSize) {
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

void WindowForget(ReadWindow &w)
{
	w.len = 0;
}
