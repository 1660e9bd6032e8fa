/*
 * The console's history file, read through the shared read-ahead buffer,
 * which is dropped after every key wait.  A record that is not all there
 * ends the read.  A read that fails ends the run then and there, with
 * status 1 and no summary: the file is not shorter for it, and a total
 * would count the calls it could not read as none.
 *
 * The listing has one file open; --follow has a second open for the
 * moment it takes a new file at the path, before it lets go of the one
 * it followed.
 */
#include "file.h"

#include <cstring>
#include <sys/stat.h>

#include "ending.h"
#include "output.h"
#include "program.h"
#include "services.h"
#include "terminal.h"
#include "readahead.h"

struct HistFile {
	ReadAhead ahead;
};

namespace {

enum { kFiles = 2 };
char aheadBytes[kFiles][kReadAheadSize];
HistFile files[kFiles] = {
	{{-1, 0, 0, 0, aheadBytes[0], 0, false}},
	{{-1, 0, 0, 0, aheadBytes[1], 0, false}},
};
const char *openError = "";

/* The lines listed so far go out before the error line that ends them. */
[[noreturn]] void ReadFailed(int why)
{
	EndZelga(kExitFailed, {"read error: ", std::strerror(why)});
}

} // namespace

HistFile *FileOpen(const char *path)
{
	HistFile *f = nullptr;
	for (HistFile &slot : files)
		if (slot.ahead.fd < 0) {
			f = &slot;
			break;
		}
	if (!f) {
		openError = "another history file is open";
		return nullptr;
	}
	int why = ReadAheadOpen(f->ahead, path);
	if (why == 0)
		return f;
	openError = WhyNotOpen(why);
	return nullptr;
}

const char *FileOpenError()
{
	return openError;
}

void FileForgetAll()
{
	for (HistFile &f : files)
		ReadAheadForget(f.ahead);
}

void FileForget(HistFile *f)
{
	ReadAheadForget(f->ahead);
}

bool FileIdentity(HistFile *f, uint64_t &dev, uint64_t &ino)
{
	struct stat st;
	if (fstat(f->ahead.fd, &st) != 0)
		return false;
	dev = st.st_dev;
	ino = st.st_ino;
	return true;
}

void FileClose(HistFile *f)
{
	ReadAheadClose(f->ahead);
}

void FileSeek(HistFile *f, int64_t offset, int origin)
{
	ReadAheadSeek(f->ahead, offset, origin);
}

/* No position after a seek that failed (one to the end of a file that
 * cannot be measured): the file's length is not known. */
int64_t FileTell(HistFile *f)
{
	return f->ahead.lost ? -1 : ReadAheadTell(f->ahead);
}

size_t FileRead(void *buf, size_t size, size_t count, HistFile *f)
{
	size_t got = ReadAheadRead(f->ahead, buf, size, count);
	if (got != count && f->ahead.error)
		ReadFailed(f->ahead.error);
	return got;
}
