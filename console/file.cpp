/*
 * The console's history file: one open at a time, read through the
 * shared read-ahead buffer, which is dropped after every key wait.  A record
 * that is not all there ends the read.  A read that fails ends the run
 * then and there, with status 1 and no summary: the file is not shorter
 * for it, and a total would count the calls it could not read as none.
 */
#include "file.h"

#include <cstring>

#include "output.h"
#include "program.h"
#include "services.h"
#include "terminal.h"
#include "readahead.h"

struct HistFile {
	ReadAhead w;
};

namespace {

char aheadBytes[kReadAheadSize];
HistFile theFile = {{-1, 0, 0, 0, aheadBytes, 0, false}};
const char *openError = "";

/* The lines listed so far go out before the error line that ends them. */
[[noreturn]] void CannotRead(int why)
{
	Flush();
	Say({"read error: ", std::strerror(why)});
	EndRun(1);
}

} // namespace

HistFile *FileOpen(const char *path)
{
	if (theFile.w.fd >= 0) {
		openError = "another history file is open";
		return nullptr;
	}
	int why = ReadAheadOpen(theFile.w, path);
	if (why == 0)
		return &theFile;
	openError = WhyNotOpen(why);
	return nullptr;
}

const char *FileOpenError()
{
	return openError;
}

void FileForget()
{
	ReadAheadForget(theFile.w);
}

int FileDetach(HistFile *f)
{
	int fd = f->w.fd;
	f->w.fd = -1;
	ReadAheadClose(f->w);
	return fd;
}

void FileClose(HistFile *f)
{
	ReadAheadClose(f->w);
}

void FileSeek(HistFile *f, int64_t offset, int origin)
{
	ReadAheadSeek(f->w, offset, origin);
}

int64_t FileTell(HistFile *f)
{
	return ReadAheadTell(f->w);
}

size_t FileRead(void *buf, size_t size, size_t count, HistFile *f)
{
	size_t got = ReadAheadRead(f->w, buf, size, count);
	if (got != count && f->w.error)
		CannotRead(f->w.error);
	return got;
}
