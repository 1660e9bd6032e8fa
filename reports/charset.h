/*
 * The names' character set.  A remote system writes its name in its own
 * set (CP437 on most FidoNet systems); the row formats want UTF-8 and the
 * screen the locale's set.  Both conversions are the C library's iconv;
 * what reaches the output is never a control character nor an invalid
 * sequence, whatever bytes the record holds.
 */
#ifndef ZELGA_REPORTS_CHARSET_H
#define ZELGA_REPORTS_CHARSET_H

#include <cstddef>

/* Room enough for any name of a record in UTF-8, with its NUL: every byte
 * of it may become a three-byte U+FFFD or a three-byte character. */
enum : size_t { kNameUtf8Most = 4 * 80 + 1 };

struct Selection;

/*
 * The names' character set: "cp437" (the default), "cp850", "cp866",
 * "latin1", "utf-8", or another usual name of one of them ("ibm437" and
 * "437", likewise for 850 and 866; "latin-1", "iso-8859-1", "iso8859-1";
 * "utf8"), in any case; false if the name is none of these or the C
 * library's iconv lacks it (the set in use is then unchanged).
 */
bool SetCharset(const char *name);

/*
 * The name selection of s (its text, as SetNameSelection took it) made
 * to compare characters as the names show them: the text read in the
 * locale's character set (the environment's, as NameForScreen reads it;
 * UTF-8 in the C locale, whose ASCII could not hold such a text), each
 * name decoded in the names' set at the time of the search, and letters
 * beyond ASCII compared without case too, by the case mappings of
 * C.UTF-8 (of ASCII alone where that locale is missing), so that they
 * do not depend on the user's locale.  No allocation and, for a set of
 * single bytes, no iconv per name.  False, s unchanged, if the text is
 * no text in the locale's set or has more than 80 characters; true with
 * s unchanged when there is no name selection.
 */
bool SearchNamesAsShown(Selection &s);

/*
 * The name bytes (up to n, ending at the first NUL) decoded to UTF-8 into
 * out, NUL-ended (at most cap bytes in all; kNameUtf8Most is enough for
 * 80 bytes).  A sequence invalid in the set becomes U+FFFD, one for each
 * maximal piece of an ill-formed UTF-8 sequence as Unicode recommends;
 * control characters (C0, DEL, C1) and the line and paragraph separators
 * U+2028 and U+2029 become a space.  Returns the length, NUL not counted.
 * Converts with iconv, opened once and reset per call; ASCII, the common
 * case, is copied without it when iconv maps ASCII to itself in the set
 * (checked when the set is opened), and a record's name (n at most 80,
 * cap at least kNameUtf8Most) in a set of single bytes takes each other
 * byte from a table made through iconv the first time the byte is met.
 */
size_t NameToUtf8(const unsigned char *name, size_t n, char *out, size_t cap);

/*
 * For the screen: the name decoded as NameToUtf8 does, converted to the
 * locale's character set, then padded with spaces or cut to `columns`
 * columns (characters, not bytes: a wide character counts its width by
 * wcwidth, a combining one none; a wide one that would pass the edge is
 * left out).  A character the locale's set lacks becomes '?'.  Writes at
 * most cap bytes with a NUL (kNameUtf8Most + columns is enough); returns
 * the length, NUL not counted.
 *
 * The locale is read from the environment (LC_ALL, LC_CTYPE, LANG) at the
 * first call, as setlocale(LC_CTYPE, "") reads it, but for this function
 * only: the program's own locale is left as it is.  One that is not
 * installed counts as the C locale (ASCII).
 */
size_t NameForScreen(const unsigned char *name, size_t n, int columns, char *out, size_t cap);

/* Whether the locale of the environment (as NameForScreen reads it) is UTF-8. */
bool ScreenIsUtf8();

#endif
