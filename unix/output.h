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
 * Bytes that are no text of the screen (a protocol's replies): written
 * out now, after what the buffer holds, and not taken as part of the
 * last line.
 */
void SendAside(const char *s, size_t n);

/* Forgets what the buffer holds (for a reader who has gone away). */
void DropOutput();

/*
 * handler(errno) is called when a write fails, before the program ends
 * with "write error" (a door takes a broken connection as the caller
 * hanging up, and ends its own way); null for none.
 */
void OnWriteFailure(void (*handler)(int err));

/*
 * A new line, and the last line written out again (the prompt of a
 * wait, after a stop), if standard output takes it at once.
 */
void WriteLastLineAgain();

/* The last line written out (a wait's prompt), up to cap bytes: its length. */
size_t LastLine(char *buf, size_t cap);

/* Writes text to standard output, unbuffered, if it can be written now
 * without waiting (signal handlers call it); a failure is no error. */
void WriteQuietly(const char *text);

#endif
