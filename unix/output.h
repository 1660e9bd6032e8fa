/*
 * Standard output through one buffer, as the console program and the
 * stand-in host write it.  A write that fails ends the program with 1
 * and "write error: REASON" on standard error.
 */
#ifndef ZELGA_UNIX_OUTPUT_H
#define ZELGA_UNIX_OUTPUT_H

#include <cstdarg>
#include <cstddef>

enum : size_t { kOutSize = 64 * 1024 };

/* The free room of the buffer runs from p to end. */
struct OutBuffer {
	char *p;
	char *end;
};
extern OutBuffer out;

/* Writes out what the buffer holds. */
void Flush();

inline void OutChar(char c)
{
	if (out.p == out.end)
		Flush();
	*out.p++ = c;
}

/* n free bytes at out.p (n at most kOutSize), flushing if need be. */
inline char *OutRoom(size_t n)
{
	if (static_cast<size_t>(out.end - out.p) < n)
		Flush();
	return out.p;
}

void OutPut(const char *s, size_t n);

/*
 * Formats with the C library's printf and hands the whole text to put;
 * returns its length.  The arguments are read from a copy of ap.
 */
size_t FormatThrough(void (*put)(const char *, size_t), const char *fmt, va_list ap);

/* Writes text to standard output, unbuffered; a failure is no error. */
void WriteQuietly(const char *text);

#endif
