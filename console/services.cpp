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

namespace {

/* The prefix formatted last, kept for the listing in colour. */
const char *prefixText;
CallFields prefixFields;

} // namespace

bool IsLastPrefix(const char *text, CallFields &fields)
{
	if (text != prefixText)
		return false;
	fields = prefixFields;
	return true;
}

size_t FormatText(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	size_t n;
	if (fmt == kLinePrefix) {
		CallFields f = TakeFields(ap);
		n = FormatPrefix(buf, cap, f);
		prefixText = buf;
		prefixFields = f;
	} else {
		n = FormatBuffer(buf, cap, OwnText(fmt), ap);
	}
	va_end(ap);
	return n;
}
