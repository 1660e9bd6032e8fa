/*
 * The plug-in's files.  One opened for reading is read through the same
 * read window the console uses, so a listing costs a system call per 64
 * KiB and not one per record; a file opened to be written goes through
 * the C library's streams.
 */
#include "files.h"

#include <cstdio>
#include <cstring>

#include "window.h"

namespace {

struct HostFile {
	bool used;
	FILE *stream;   /* null: read through window */
	ReadWindow window;
};

enum { kFiles = 16 };
HostFile files[kFiles];
char windows[kFiles][kWindowSize];

HostFile *Slot(void *file)
{
	for (HostFile &f : files)
		if (file && &f == file && f.used)
			return &f;
	return nullptr;
}

bool ForReading(const char *mode)
{
	return mode[0] == 'r' && !std::strchr(mode, '+');
}

int Origin(int origin)
{
	return origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
}

} // namespace

void *HostOpen(const char *path, const char *mode)
{
	if (!path || !mode)
		return nullptr;
	HostFile *f = nullptr;
	for (HostFile &slot : files)
		if (!slot.used) {
			f = &slot;
			break;
		}
	if (!f)
		return nullptr;   /* the plug-in has opened enough */
	if (ForReading(mode)) {
		/* Only a regular file: a FIFO or a device would hang. */
		f->window.bytes = windows[f - files];
		if (WindowOpen(f->window, path) != 0)
			return nullptr;
		f->stream = nullptr;
	} else {
		f->stream = std::fopen(path, mode);
		if (!f->stream)
			return nullptr;
	}
	f->used = true;
	return f;
}

void HostSeek(void *file, int64_t offset, int origin)
{
	HostFile *f = Slot(file);
	if (f && f->stream)
		fseeko(f->stream, offset, Origin(origin));
	else if (f)
		WindowSeek(f->window, offset, origin);
}

int64_t HostTell(void *file)
{
	HostFile *f = Slot(file);
	if (!f)
		return -1;
	return f->stream ? ftello(f->stream) : WindowTell(f->window);
}

void HostClose(void *file)
{
	HostFile *f = Slot(file);
	if (!f)
		return;
	if (f->stream)
		std::fclose(f->stream);
	else
		WindowClose(f->window);
	f->used = false;
	f->stream = nullptr;
}

size_t HostRead(void *buf, size_t size, size_t count, void *file)
{
	HostFile *f = Slot(file);
	if (!f || !buf)
		return 0;
	return f->stream ? std::fread(buf, size, count, f->stream)
			 : WindowRead(f->window, buf, size, count);
}

void FilesForget()
{
	for (HostFile &f : files)
		if (f.used && !f.stream)
			WindowForget(f.window);
}

void FilesCloseAll()
{
	for (HostFile &f : files)
		HostClose(&f);
}
