/*
 * The console edition's formatting into a buffer.  The call line's
 * prefix has its own formatter (callline.h), picked by the format's
 * identity; any other format goes to the C library.
 */
#include <cstdarg>

#include "callline.h"
#include "console.h"
#include "edition.h"
#include "format.h"
#include "services.h"

/* Where the call line's prefix was formatted last, for the listing in colour. */
const char *gLastPrefix;

size_t FormatText(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	size_t n;
	if (fmt == kLinePrefix) {
		n = FormatPrefix(buf, cap, TakeFields(ap));
		gLastPrefix = buf;
	} else {
		n = FormatBuffer(buf, cap, OwnText(fmt), ap);
	}
	va_end(ap);
	return n;
}
