/*
 * The strings and arithmetic of the C library, as the listing's
 * services want them: the console edition links them in, and the
 * stand-in host serves them to a plug-in as host functions 0, 1, 73, 91,
 * 105 and 112, checking first what a plug-in may pass and the console
 * never does (a null pointer, a division by 0).
 */
#ifndef ZELGA_UNIX_LIBC_SERVICES_H
#define ZELGA_UNIX_LIBC_SERVICES_H

#include <cstddef>
#include <cstdint>

size_t TextLength(const char *s);
/* strcat's contract: dst must have room for src. */
void TextAppend(char *dst, const char *src);
void TextUpper(char *s);
/* atoi, but clamped to the range of int32_t instead of overflowing. */
int32_t TextToInt(const char *s);

/* The product, saturated at INT64_MAX or INT64_MIN instead of overflowing. */
int64_t MulLong(int64_t a, int64_t b);
int64_t DivLong(int64_t a, int64_t b);

#endif
