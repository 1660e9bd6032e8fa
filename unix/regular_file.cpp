/* Opening a regular file without waiting, and reading it whole. */
#include "regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens a path only if it is a regular file, and reads by position with pread, which neither uses
// nor moves the descriptor's own offset. The why from OpenRegular becomes words in WhyNotOpen, and
// CannotRead sets such words in an error line. ReadAt relies on EndOf to keep its range in bounds.
int OpenRegular(const char *path, int &why)
{
	/* O_NONBLOCK: a FIFO must not hang the open. */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		why = errno;
		return -1;
	}
	struct stat st;
	why = 0;
	if (fstat(fd, &st) != 0)
		why = errno;
	else if (!S_ISREG(st.st_mode))
		why = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
	if (why == 0)
		return fd;
	close(fd);
	// Set again after close, which may change errno.
	errno = why == kNotRegular ? EINVAL : why;
	return -1;
}

const char *WhyNotOpen(int why)
{
	return why == kNotRegular ? "not a regular file" : std::strerror(why);
}

int64_t EndOf(int64_t off, size_t n)
{
	int64_t end;
	if (n > static_cast<size_t>(INT64_MAX) ||
	    __builtin_add_overflow(off, static_cast<int64_t>(n), &end))
		return INT64_MAX;
	return end;
}

size_t ReadAt(int fd, void *buf, size_t n, int64_t off, int64_t enough, int &error)
{
	char *p = static_cast<char *>(buf);
	size_t got = 0;
	error = 0;
	// With off at INT64_MAX - 10 and n 100, EndOf gives INT64_MAX and n becomes 10.
	n = static_cast<size_t>(EndOf(off, n) - off);
	while (got < n) {
		ssize_t r = pread(fd, p + got, n - got, off + static_cast<int64_t>(got));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			error = errno;
		if (r <= 0)
			break;
		got += static_cast<size_t>(r);
		// With off 0, n 65536 and enough 100, a first read of 4096 bytes ends the loop.
		if (off + static_cast<int64_t>(got) >= enough)
			break;
	}
	return got;
}

bool CannotRead(const char *path, const char *why, char *err, size_t cap)
{
	if (cap > 0)
		std::snprintf(err, cap, "cannot read %s: %s", path, why);
	return false;
}
