/*
 * The listing's runtime services, each served by its host function:
 * the plug-in opens, reads and formats nothing by itself.
 */
#include <cstdarg>

#include "host.h"
#include "calls.h"
#include "services.h"

HistFile *FileOpen(const char *path)
{
	return static_cast<HistFile *>(Host<HostOpenFn>(kHostOpen)(path, "rb"));
}

void FileClose(HistFile *f)
{
	Host<HostCloseFn>(kHostClose)(f);
}

void FileSeek(HistFile *f, int64_t offset, int origin)
{
	Host<HostSeekFn>(kHostSeek)(f, offset, origin);
}

int64_t FileTell(HistFile *f)
{
	return Host<HostTellFn>(kHostTell)(f);
}

size_t FileRead(void *buf, size_t size, size_t count, HistFile *f)
{
	return Host<HostReadFn>(kHostRead)(buf, size, count, f);
}

/* The host reads ahead for itself, and forgets by itself. */
void FileForget(HistFile *) {}

/* The host tells no file's identity: a plug-in's file is not followed. */
bool FileIdentity(HistFile *, uint64_t &, uint64_t &)
{
	return false;
}

size_t FormatText(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = Host<HostFormatFn>(kHostFormat)(buf, cap, fmt, ap);
	va_end(ap);
	return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t TextLength(const char *s)
{
	return Host<HostLengthFn>(kHostLength)(s);
}

void TextAppend(char *dst, const char *src)
{
	Host<HostAppendFn>(kHostAppend)(dst, src);
}

void TextUpper(char *s)
{
	Host<HostUpperFn>(kHostUpper)(s);
}

int32_t TextToInt(const char *s)
{
	return Host<HostToIntFn>(kHostToInt)(s);
}

int64_t MulLong(int64_t a, int64_t b)
{
	return Host<HostMulFn>(kHostMul)(a, b);
}

int64_t DivLong(int64_t a, int64_t b)
{
	return Host<HostDivFn>(kHostDiv)(a, static_cast<HostDivisor>(b));
}

/* The plug-in lists a history file: its host gives no room for a log's
 * table of sessions. */
bool OpenListedCalls(const char *path, Calls &calls)
{
	return OpenHistoryCalls(path, calls);
}
