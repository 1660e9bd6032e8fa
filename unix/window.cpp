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

/*
 * pread as far as n bytes at off go, interrupted reads retried; error
 * becomes the errno of a read that failed before enough was reached, or
 * 0.  A failure past enough cannot happen: the reads stop there.
 */
size_t ReadAt(int fd, char *buf, size_t n, int64_t off, int64_t enough, int &error)
{
	size_t got = 0;
	error = 0;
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
	int64_t start = off;
	if (backwards) {
		start = off + static_cast<int64_t>(n) - static_cast<int64_t>(kWindowSize);
		if (start < 0)
			start = 0;
	}
	int64_t enough = off + static_cast<int64_t>(n);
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
	w.len = 0;
}

void WindowSeek(ReadWindow &w, int64_t offset, int origin)
{
	if (origin == 2) {
		struct stat st;
		w.pos = fstat(w.fd, &st) == 0 ? st.st_size + offset : -1;
	} else if (origin == 1) {
		w.pos = w.pos >= 0 ? w.pos + offset : -1;
	} else {
		w.pos = offset;
	}
}

int64_t WindowTell(const ReadWindow &w)
{
	return w.pos;
}

size_t WindowRead(ReadWindow &w, void *buf, size_t size, size_t count)
{
	size_t n = size * count;
	if (w.pos < 0 || size == 0 || n / size != count) {
		w.error = 0;
		return 0;
	}
	if (n > kWindowSize) {
		size_t got = ReadAt(w.fd, static_cast<char *>(buf), n, w.pos,
				    w.pos + static_cast<int64_t>(n), w.error);
		if (w.error)
			return 0;
		w.pos += static_cast<int64_t>(got);
		return got / size;
	}
	int64_t end = w.start + static_cast<int64_t>(w.len);
	if (w.pos < w.start || w.pos + static_cast<int64_t>(n) > end) {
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
