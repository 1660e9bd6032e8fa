/*
 * The console edition's formatting into a buffer.  The call line's
 * prefix has its own formatter (callline.h), picked by the format's
 * identity; any other format goes to the C library.
 */
#include <cstdarg>

#include "callline.h"
#include "edition.h"
#include "format.h"
#include "services.h"

size_t FormatText(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	size_t n;
	if (fmt == kLinePrefix) {
		n = FormatPrefix(buf, cap, TakeFields(ap));
	} else {
		n = FormatBuffer(buf, cap, fmt, ap);
	}
	va_end(ap);
	return n;
}
