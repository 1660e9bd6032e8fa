/*
 * Opening and reading the files the programs read: the history file, the
 * texts file, a drop file, a plug-in.  An open never waits on a FIFO or
 * a device, and takes a regular file only, so that a directory or a
 * device is refused rather than read as nothing; a read goes on until
 * it has what it asked for, the file ends or the system fails it.
 */
#ifndef ZELGA_UNIX_REGULAR_FILE_H
#define ZELGA_UNIX_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>

/* Why an open failed when what is at the path is neither regular nor a directory. */
enum : int { kNotRegular = -1 };

/*
 * path open for reading, or -1 with why it is not: an errno value (EISDIR
 * for a directory) or kNotRegular.  errno is left as the open left it
 * (ENOENT for a file that is not there), or EINVAL for kNotRegular.
 */
int OpenRegular(const char *path, int &why);

/* why as an error line says it: errno's text, or "not a regular file". */
const char *WhyNotOpen(int why);

/* Where n bytes from off end, held at the largest position: no byte of
 * a file is past it. */
int64_t EndOf(int64_t off, size_t n);

/*
 * pread of up to n bytes at off, interrupted reads retried, until they
 * reach enough (off + n unless given) or the file ends: the bytes read.
 * error becomes the errno of a read that failed before enough was
 * reached, or 0.  A read that would reach past the largest position is
 * cut there, where the system would refuse it whole.
 */
size_t ReadAt(int fd, void *buf, size_t n, int64_t off, int64_t enough, int &error);
inline size_t ReadAt(int fd, void *buf, size_t n, int64_t off, int &error)
{
	return ReadAt(fd, buf, n, off, EndOf(off, n), error);
}

/* "cannot read PATH: WHY" into err (cap bytes); false, for the caller's return. */
bool CannotRead(const char *path, const char *why, char *err, size_t cap);

#endif
