/*
 * A small printf for the console edition.  It knows what the program's
 * own formats use (flags - 0 + space, width, precision, * for either,
 * the h, hh, l, ll and z sizes, and d i u x X c s %) and writes straight
 * into a caller's buffer, a few times faster than the C library's, which
 * matters when a million calls are listed.
 */
#ifndef ZELGA_CONSOLE_FORMAT_H
#define ZELGA_CONSOLE_FORMAT_H

#include <cstdarg>
#include <cstddef>

/*
 * Where formatted bytes go.  When p reaches end, spill() must make room
 * (write the buffer out, or point p at scratch space and remember that
 * bytes were dropped).  The bytes from p to end are the sink's free room:
 * FormatV may write there past what it keeps.
 */
struct FormatSink {
	char *p;
	char *end;
	void (*spill)(FormatSink &);
};

/*
 * Formats into the sink; returns the number of bytes the text has.  The
 * arguments are read from the caller's own ap (from va_start or
 * va_copy), which is left past them: a copy of a va_list just written by
 * va_start would wait for those stores to land.
 */
size_t FormatV(FormatSink &sink, const char *fmt, va_list &ap);

/* Appends n bytes as they stand, spilling as the sink fills. */
void FormatPut(FormatSink &sink, const char *s, size_t n);

/* snprintf's contract: at most cap - 1 bytes and a NUL (cap > 0); ap as for FormatV. */
size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list &ap);

#endif
