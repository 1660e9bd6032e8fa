/*
 * Reading the history file.  One file is open at a time, read through a
 * static window of whole blocks so that a million records cost a few
 * thousand system calls, not a million.  The window is dropped after
 * every key wait, so a record is never shown from bytes older than the
 * last prompt; a record that is not all there ends the read.
 */
#include "file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services.h"

struct HistFile {
	int fd;
	int64_t pos;
	int64_t winStart;
	size_t winLen;
};

namespace {

HistFile theFile = {-1, 0, 0, 0};
char window[64 * 1024];
const char *openError = "";

/* Loads a window that holds [off, off + n) if the file does. */
void Load(HistFile *f, int64_t off, size_t n, bool backwards)
{
	int64_t start = off;
	if (backwards) {
		start = off + static_cast<int64_t>(n) - static_cast<int64_t>(sizeof window);
		if (start < 0)
			start = 0;
	}
	f->winStart = start;
	f->winLen = 0;
	while (f->winLen < sizeof window) {
		ssize_t got = pread(f->fd, window + f->winLen, sizeof window - f->winLen,
				    start + static_cast<int64_t>(f->winLen));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		f->winLen += static_cast<size_t>(got);
		if (start + static_cast<int64_t>(f->winLen) >= off + static_cast<int64_t>(n))
			break;
	}
}

} // namespace

HistFile *FileOpen(const char *path)
{
	if (theFile.fd >= 0) {
		openError = "another history file is open";
		return nullptr;
	}
	/* O_NONBLOCK: a FIFO must not hang the open. */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		openError = std::strerror(errno);
		return nullptr;
	}
	struct stat st;
	if (fstat(fd, &st) != 0) {
		openError = std::strerror(errno);
		close(fd);
		return nullptr;
	}
	if (!S_ISREG(st.st_mode)) {
		openError = S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
						: "not a regular file";
		close(fd);
		return nullptr;
	}
	theFile = {fd, 0, 0, 0};
	return &theFile;
}

const char *FileOpenError()
{
	return openError;
}

void FileForget()
{
	theFile.winLen = 0;
}

void FileClose(HistFile *f)
{
	close(f->fd);
	*f = {-1, 0, 0, 0};
}

void FileSeek(HistFile *f, int64_t offset, int origin)
{
	if (origin == 2) {
		struct stat st;
		f->pos = fstat(f->fd, &st) == 0 ? st.st_size + offset : -1;
	} else {
		f->pos = offset;
	}
}

int64_t FileTell(HistFile *f)
{
	return f->pos;
}

size_t FileRead(void *buf, size_t size, size_t count, HistFile *f)
{
	size_t n = size * count;
	if (f->pos < 0 || size == 0 || n / size != count || n > sizeof window)
		return 0;
	int64_t end = f->winStart + static_cast<int64_t>(f->winLen);
	if (f->pos < f->winStart || f->pos + static_cast<int64_t>(n) > end)
		Load(f, f->pos, n, f->pos < f->winStart);
	end = f->winStart + static_cast<int64_t>(f->winLen);
	int64_t have = end - f->pos;
	if (f->pos < f->winStart || have <= 0)
		return 0;
	const char *from = window + (f->pos - f->winStart);
	if (have >= static_cast<int64_t>(n)) {
		/* Whole: the usual case, and a copy of a known length. */
		std::memcpy(buf, from, n);
		f->pos += static_cast<int64_t>(n);
		return count;
	}
	size_t got = static_cast<size_t>(have);
	std::memcpy(buf, from, got);
	f->pos += static_cast<int64_t>(got);
	return got / size;
}
