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
 * bytes were dropped).
 */
struct FormatSink {
	char *p;
	char *end;
	void (*spill)(FormatSink &);
};

/* Formats into the sink; returns the number of bytes the text has. */
size_t FormatV(FormatSink &sink, const char *fmt, va_list ap);

/* snprintf's contract: at most cap - 1 bytes and a NUL (cap > 0). */
size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list ap);

#endif
