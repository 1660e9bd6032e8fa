/*
 * The console edition's formatting into a buffer.  The call line's
 * prefix is formatted by callline.cpp, picked by the format's identity;
 * any other format goes to the C library.
 */
#include <cstdarg>
#include <cstdio>

#include "callline.h"
#include "edition.h"
#include "services.h"

size_t FormatText(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	size_t n;
	if (fmt == kLinePrefix) {
		int field[kPrefixFields];
		for (int &f : field)
			f = va_arg(ap, int);
		n = FormatPrefix(buf, cap, field);
	} else {
		int r = std::vsnprintf(buf, cap, fmt, ap);
		n = r > 0 ? static_cast<size_t>(r) : 0;
	}
	va_end(ap);
	return n;
}
