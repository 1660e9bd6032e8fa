/*
 * The plug-in's files, over the C library's streams.
 */
#include "files.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FILE *files[16];

FILE **Slot(void *file)
{
	if (!file)
		return nullptr;
	for (FILE *&f : files)
		if (f == file)
			return &f;
	return nullptr;
}

bool ForReading(const char *mode)
{
	return mode[0] == 'r' && !std::strchr(mode, '+');
}

/* Opened without blocking and kept only if it is a regular file. */
FILE *OpenRegular(const char *path, const char *mode)
{
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return nullptr;
	}
	FILE *f = fdopen(fd, mode);
	if (!f)
		close(fd);
	return f;
}

} // namespace

void *HostOpen(const char *path, const char *mode)
{
	if (!path || !mode)
		return nullptr;
	FILE **slot = nullptr;
	for (FILE *&f : files)
		if (!f) {
			slot = &f;
			break;
		}
	if (!slot)
		return nullptr;   /* the plug-in has opened enough */
	*slot = ForReading(mode) ? OpenRegular(path, mode) : std::fopen(path, mode);
	return *slot;
}

void HostSeek(void *file, int64_t offset, int origin)
{
	FILE **f = Slot(file);
	if (f)
		fseeko(*f, offset, origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET);
}

int64_t HostTell(void *file)
{
	FILE **f = Slot(file);
	return f ? ftello(*f) : -1;
}

void HostClose(void *file)
{
	FILE **f = Slot(file);
	if (f) {
		std::fclose(*f);
		*f = nullptr;
	}
}

size_t HostRead(void *buf, size_t size, size_t count, void *file)
{
	FILE **f = Slot(file);
	return f && buf ? std::fread(buf, size, count, *f) : 0;
}

void FilesForget()
{
	/* On a stream being read, fflush drops the bytes read ahead. */
	for (FILE *f : files)
		if (f)
			std::fflush(f);
}

void FilesCloseAll()
{
	for (FILE *&f : files)
		if (f) {
			std::fclose(f);
			f = nullptr;
		}
}
