/* Strings and arithmetic over the C library (see libc_services.h). */
#include "libc_services.h"

#include <climits>
#include <cstring>

// Thin wrappers over strlen and strcat, with ASCII-only upper-casing, a decimal parser that clamps
// and 64-bit arithmetic whose product saturates.
size_t TextLength(const char *s)
{
	return std::strlen(s);
}

void TextAppend(char *dst, const char *src)
{
	std::strcat(dst, src);
}

void TextUpper(char *s)
{
	for (; *s; s++)
		if (*s >= 'a' && *s <= 'z')
			*s = static_cast<char>(*s - 'a' + 'A');
}

int32_t TextToInt(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool neg = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	int64_t v = 0;
	for (; *s >= '0' && *s <= '9'; s++) {
		v = v * 10 + (*s - '0');
		// Clamped at each digit, so v * 10 stays far inside int64_t however long the number; the
		// one extra past INT32_MAX lets -2147483648 come out exact.
		if (v > static_cast<int64_t>(INT32_MAX) + 1)
			v = static_cast<int64_t>(INT32_MAX) + 1;
	}
	if (neg)
		return static_cast<int32_t>(-v);
	return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int64_t MulLong(int64_t a, int64_t b)
{
	int64_t p;
	if (__builtin_mul_overflow(a, b, &p))
		return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
	return p;
}

int64_t DivLong(int64_t a, int64_t b)
{
	return a / b;
}
