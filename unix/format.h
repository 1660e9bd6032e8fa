/*
 * The C library's printf, for every format the programs print but the
 * call line's (callline.h): those are rare enough for it.
 */
#ifndef ZELGA_UNIX_FORMAT_H
#define ZELGA_UNIX_FORMAT_H

#include <cstdarg>
#include <cstddef>

/*
 * vsnprintf: at most cap - 1 bytes and a NUL (none when cap is 0); the
 * length of the whole text, 0 when the C library refuses the format.
 * The arguments are read from ap itself.
 */
size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list ap);

/*
 * Formats with the C library's printf and hands the whole text to put;
 * returns its length.  The arguments are read from a copy of ap.
 */
size_t FormatThrough(void (*put)(const char *, size_t), const char *fmt, va_list ap);

#endif
