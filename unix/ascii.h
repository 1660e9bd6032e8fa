/*
 * Letters compared in ASCII only, as keys, section names, file names and
 * the names of character sets are, and hexadecimal digits read: a locale
 * must not decide which text a key finds or what a flag is.
 */
#ifndef ZELGA_UNIX_ASCII_H
#define ZELGA_UNIX_ASCII_H

inline char AsciiLower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/* Whether a and b are the same text but for the case of ASCII letters. */
inline bool SameAsciiText(const char *a, const char *b)
{
	for (;; a++, b++) {
		if (AsciiLower(*a) != AsciiLower(*b))
			return false;
		if (*a == '\0')
			return true;
	}
}

/* The value of a hexadecimal digit in either case; -1 if c is none. */
inline int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

#endif
