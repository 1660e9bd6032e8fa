/*
 * The runtime services the listing uses: file access, formatting into a
 * buffer, strings and long arithmetic.  The console edition binds them
 * to the C library and the system; the plug-in to its host's functions.
 */
#ifndef ZELGA_CORE_SERVICES_H
#define ZELGA_CORE_SERVICES_H

#include <cstddef>
#include <cstdint>

struct HistFile;

/* Opens for binary reading; null when that fails. */
HistFile *FileOpen(const char *path);
void FileClose(HistFile *f);
/* origin 0: from the start, 2: from the end. */
void FileSeek(HistFile *f, int64_t offset, int origin);
/* -1 where the position is not known (after a seek that failed). */
int64_t FileTell(HistFile *f);
/* fread's contract: whole items read. */
size_t FileRead(void *buf, size_t size, size_t count, HistFile *f);
/* Forgets what was read ahead of f: the file may have changed since. */
void FileForget(HistFile *f);
/* f's device and inode, as stat gives them; false where they cannot be told. */
bool FileIdentity(HistFile *f, uint64_t &dev, uint64_t &ino);

/* snprintf's contract: returns the length the text has, cut or not. */
size_t FormatText(char *buf, size_t cap, const char *fmt, ...);

size_t TextLength(const char *s);
/* strcat's contract: dst must have room for src. */
void TextAppend(char *dst, const char *src);
void TextUpper(char *s);
/* atoi, but clamped to the range of int32_t instead of overflowing. */
int32_t TextToInt(const char *s);

int64_t MulLong(int64_t a, int64_t b);
int64_t DivLong(int64_t a, int64_t b);

#endif
