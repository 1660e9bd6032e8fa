/*
 * The call line, formatted without printf: the listing prints one per
 * call, a million of them on a big file, and its two formats are the
 * only ones that need speed.  zelga makes a mailer's whole line at once
 * (FormatCallLine), and picks the two formatters for its own two formats
 * otherwise; pexhost for the same formats with the plug-in's color codes
 * in them, which it knows by their text.  Each prints exactly the bytes
 * the C library's printf makes of the format.
 */
#ifndef ZELGA_UNIX_CALLLINE_H
#define ZELGA_UNIX_CALLLINE_H

#include <cstdarg>
#include <cstddef>

/* The values kLinePrefix takes, in its order; each a 16-bit value. */
struct CallFields {
	int day, month, year, hour, minute;
	int zone, net, node, point;
};

/* The fields as a caller of the prefix format passed them, in order. */
inline CallFields TakeFields(va_list ap)
{
	CallFields f;
	f.day = va_arg(ap, int);
	f.month = va_arg(ap, int);
	f.year = va_arg(ap, int);
	f.hour = va_arg(ap, int);
	f.minute = va_arg(ap, int);
	f.zone = va_arg(ap, int);
	f.net = va_arg(ap, int);
	f.node = va_arg(ap, int);
	f.point = va_arg(ap, int);
	return f;
}

/* Bytes put before the date, the time and the address; 0 for none. */
struct PrefixMarks {
	char date, time, address;
};

/* The longest prefix: nine fields of "-32768", the separators and marks. */
enum : size_t { kPrefixMost = 72 };

/*
 * "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d " of the fields, the marks put in,
 * with snprintf's contract: at most cap - 1 bytes and a NUL (none when
 * cap is 0); returns the length of the whole text.
 */
size_t FormatPrefix(char *buf, size_t cap, const CallFields &f, PrefixMarks m = {});

/*
 * Whether fmt is that format, with or without a byte from 0x01 to 0x1f
 * before the date, the time and the address; m gets those bytes.
 */
bool IsPrefixFormat(const char *fmt, PrefixMarks &m);

/* The bytes "%-42.42s\n" makes of name: always kNameLength of them. */
enum : size_t { kNameLength = 43 };
void FormatName(char *out, const char *name);

/* Whether fmt is "%-42.42s\n", with or without a byte from 0x01 to 0x1f before it. */
bool IsNameFormat(const char *fmt, char &mark);

/*
 * A whole call line at once, as the console prints it, of a call as a
 * mailer records it (the day, month, hour and minute 0 to 63, a year of
 * four digits, the address's numbers 0 to 999): the prefix of f (no
 * marks) padded with blanks to kPrefixPadded bytes, then the name as
 * "%-42.42s\n" makes it once every byte of it below 0x20 as a signed
 * char (a control byte, or any from 0x80 up) is a blank.  It reads
 * kNameRead bytes at name, whatever its length, and writes in the
 * kCallLineRoom bytes at o; returns the line's end, kCallLineLength
 * bytes on.  Of any other values it returns null, and what it wrote
 * there means nothing.
 */
enum : size_t {
	kPrefixPadded = 35,
	kCallLineLength = kPrefixPadded + kNameLength,
	kNameRead = 48,
	kCallLineRoom = kPrefixPadded + kNameLength + kNameRead,
};
char *FormatCallLine(char *o, const CallFields &f, const unsigned char *name);

#endif
