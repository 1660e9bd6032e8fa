/*
 * Formatting with vsnprintf, into a buffer or handed on whole: a text
 * longer than the stack's stage is formatted again into one of its size.
 */
#include "format.h"

#include <cstdio>
#include <cstdlib>

/* The formats come from the programs' own constants and the plug-in's. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list ap)
{
	int n = std::vsnprintf(buf, cap, fmt, ap);
	return n > 0 ? static_cast<size_t>(n) : 0;
}
#pragma GCC diagnostic pop

size_t FormatThrough(void (*put)(const char *, size_t), const char *fmt, va_list ap)
{
	char stage[1024];
	va_list args, again;
	va_copy(args, ap);
	va_copy(again, ap);
	size_t n = FormatBuffer(stage, sizeof stage, fmt, args);
	va_end(args);
	if (n < sizeof stage) {
		put(stage, n);
	} else {
		/* Rare: a text longer than the stage, formatted again whole. */
		/* malloc, not new: the C++ runtime's allocator would bring its
		 * exception pool, set up at every start. */
		char *big = static_cast<char *>(std::malloc(n + 1));
		if (big && FormatBuffer(big, n + 1, fmt, again) == n)
			put(big, n);
		else
			n = 0;
		std::free(big);
	}
	va_end(again);
	return n;
}

