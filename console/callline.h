/*
 * The console's call line, formatted without printf: the listing prints
 * one per call, a million of them on a big file, and these two formats
 * are the only ones that need speed.  Each prints exactly the bytes the
 * C library's printf makes of kLinePrefix and kNameFormat.
 */
#ifndef ZELGA_CONSOLE_CALLLINE_H
#define ZELGA_CONSOLE_CALLLINE_H

#include <cstddef>

/* day month year hour minute zone net node point, as kLinePrefix takes them */
enum : int { kPrefixFields = 9 };

/* The longest prefix: nine fields of "-32768" and their separators. */
enum : size_t { kPrefixMost = 64 };

/*
 * "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d " of the fields, each a 16-bit
 * value, with snprintf's contract: at most cap - 1 bytes and a NUL (none
 * when cap is 0); returns the length of the whole text.
 */
size_t FormatPrefix(char *buf, size_t cap, const int field[kPrefixFields]);

/* The bytes "%-42.42s\n" makes of name: always kNameLength of them. */
enum : size_t { kNameLength = 43 };
void FormatName(char *out, const char *name);

#endif
