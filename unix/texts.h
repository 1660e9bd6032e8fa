/*
 * The texts file: an INI-style file of sections holding KEY=VALUE texts.
 * pexhost hands its texts to the plug-in when it asks for one by section
 * and key; zelga takes its own from the section [ZELGA].
 */
#ifndef ZELGA_UNIX_TEXTS_H
#define ZELGA_UNIX_TEXTS_H

#include <cstddef>

enum TextsRead { kTextsRead, kTextsMissing, kTextsUnreadable, kTextsMalformed };

/*
 * Reads the texts file.  On failure says why in err (at most cap bytes
 * with its NUL), without "pexhost: " in front: "cannot read FILE: REASON"
 * (kTextsUnreadable) or "FILE:LINE: REASON" (kTextsMalformed).  With
 * mayBeMissing, a file that does not exist is no error: kTextsMissing,
 * and no texts.  Nor is one that cannot be reached, behind a directory
 * the user cannot search or a file where a directory should be; a file
 * that is there but cannot be read is kTextsUnreadable.  A successful
 * read replaces all texts read before; a failed one leaves them as they
 * were.
 */
TextsRead ReadTexts(const char *path, bool mayBeMissing, char *err, size_t cap);

/*
 * Reads texts from the n bytes at bytes, as ReadTexts reads a file that
 * holds them (kTextsRead or kTextsMalformed); name stands for the file in
 * err.  For the texts a program carries built in.
 */
TextsRead ReadTextsFrom(const char *name, const char *bytes, size_t n, char *err, size_t cap);

/*
 * The text configured for key in section, copied into buf and cut to
 * fit cap bytes with its NUL (cap > 0); an empty text when none is.
 * With cap 0 nothing is written.
 */
void GetText(const char *section, const char *key, char *buf, size_t cap);

/* Whether the texts read hold key in section. */
bool HasText(const char *section, const char *key);

/* The line of the file that set key in section; 0 when none did. */
long TextLine(const char *section, const char *key);

#endif
