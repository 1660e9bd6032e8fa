/*
 * The plug-in's files.  One opened for reading is read through the same
 * read-ahead buffer the console uses, so a listing costs a system call per 64
 * KiB and not one per record; a file opened to be written goes through
 * the C library's streams.  A read that fails gives the plug-in nothing,
 * as at the end of the file, and the host tells the sysop on standard
 * error, once for the file: the plug-in has no way to tell it apart,
 * and the session goes on.
 */
#include "files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "output.h"
#include "program.h"
#include "readahead.h"

namespace {

struct HostFile {
	bool used;
	FILE *stream;   /* null: read through ahead */
	ReadAhead ahead;
	bool told;      /* a read error of this file was reported */
};

enum { kFiles = 16 };
HostFile files[kFiles];
char aheadBytes[kFiles][kReadAheadSize];

/* Every read and seek asks: the handle's place in the table tells it at once. */
HostFile *Slot(void *file)
{
	uintptr_t at = reinterpret_cast<uintptr_t>(file), first = reinterpret_cast<uintptr_t>(files);
	if (at < first || at - first >= sizeof files || (at - first) % sizeof(HostFile) != 0)
		return nullptr;
	HostFile &f = files[(at - first) / sizeof(HostFile)];
	return f.used ? &f : nullptr;
}

bool ForReading(const char *mode)
{
	return mode[0] == 'r' && !std::strchr(mode, '+');
}

int Origin(int origin)
{
	return origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
}

/* Out of line: the error line's pieces would cost every read a stack guard. */
__attribute__((noinline)) void SayReadError(HostFile &f)
{
	if (f.told)
		return;
	f.told = true;
	/* After what the caller has seen so far, as on the screen. */
	Flush();
	Say({"read error: ", std::strerror(f.ahead.error)});
}

} // namespace

namespace {

/*
 * The caller is told what the plug-in tells it; the sysop, on standard
 * error, which file and why.
 */
void *CouldNotOpen(const char *path, const char *why)
{
	Flush();
	Say({"the plug-in could not open ", path, ": ", why});
	return nullptr;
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
		f->ahead.bytes = aheadBytes[f - files];
		int why = ReadAheadOpen(f->ahead, path);
		if (why != 0)
			return CouldNotOpen(path, WhyNotOpen(why));
		f->stream = nullptr;
		f->told = false;
	} else {
		f->stream = std::fopen(path, mode);
		if (!f->stream)
			return CouldNotOpen(path, std::strerror(errno));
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
		ReadAheadSeek(f->ahead, offset, origin);
}

int64_t HostTell(void *file)
{
	HostFile *f = Slot(file);
	if (!f)
		return -1;
	return f->stream ? ftello(f->stream) : ReadAheadTell(f->ahead);
}

void HostClose(void *file)
{
	HostFile *f = Slot(file);
	if (!f)
		return;
	if (f->stream)
		std::fclose(f->stream);
	else
		ReadAheadClose(f->ahead);
	f->used = false;
	f->stream = nullptr;
}

size_t HostRead(void *buf, size_t size, size_t count, void *file)
{
	HostFile *f = Slot(file);
	if (!f || !buf)
		return 0;
	if (f->stream)
		return std::fread(buf, size, count, f->stream);
	size_t got = ReadAheadRead(f->ahead, buf, size, count);
	if (got != count && f->ahead.error)
		SayReadError(*f);
	return got;
}

void FilesForget()
{
	for (HostFile &f : files)
		if (f.used && !f.stream)
			ReadAheadForget(f.ahead);
}

void FilesCloseAll()
{
	for (HostFile &f : files)
		HostClose(&f);
}
