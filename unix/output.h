/*
 * Standard output through one buffer, as the console program and the
 * stand-in host write it.  A write that fails ends the program with 1
 * and "write error: REASON" on standard error.
 */
#ifndef ZELGA_UNIX_OUTPUT_H
#define ZELGA_UNIX_OUTPUT_H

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

void OutSpill(const char *s, size_t n);

inline void OutPut(const char *s, size_t n)
{
	if (n <= static_cast<size_t>(out.end - out.p)) {
		__builtin_memcpy(out.p, s, n);
		out.p += n;
	} else {
		OutSpill(s, n);
	}
}

/*
 * A new line, and the last line written out again (the prompt of a
 * wait, after a stop), if standard output takes it at once.
 */
void WriteLastLineAgain();

/* Writes text to standard output, unbuffered, if it can be written now
 * without waiting (signal handlers call it); a failure is no error. */
void WriteQuietly(const char *text);

#endif
