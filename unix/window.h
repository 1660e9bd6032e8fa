/*
 * A file read through a window of whole 64 KiB blocks, so that a million
 * records cost a few thousand system calls, not a million.  Whoever
 * reads through it drops the window after every key wait: the file may
 * have changed meanwhile, and a record must never be shown from bytes
 * older than the last prompt.  A read that fails is told apart from the
 * end of the file: the file is not shorter for it.
 */
#ifndef ZELGA_UNIX_WINDOW_H
#define ZELGA_UNIX_WINDOW_H

#include <cstddef>
#include <cstdint>

/*
 * The build sets the size (ZELGA_WINDOW_SIZE in CMakeLists.txt): the fuzz
 * build makes it small, so that short inputs reach the reloads and the
 * backward loads.
 */
#ifndef ZELGA_WINDOW_SIZE
#define ZELGA_WINDOW_SIZE 65536
#endif
enum : size_t { kWindowSize = ZELGA_WINDOW_SIZE };

/* bytes is kWindowSize bytes of the owner's, left in zeroed storage. */
struct ReadWindow {
	int fd;          /* -1: closed */
	int64_t pos;     /* where the next read starts, >= 0 */
	int64_t start;   /* the file offset of bytes[0] */
	size_t len;      /* bytes held */
	char *bytes;
	int error;       /* the errno of a read that failed, 0: none */
	bool lost;       /* the last seek was to no position: reads find nothing */
};

/* What WindowOpen gives for a file that is neither regular nor a directory. */
enum : int { kNotRegular = -1 };

/*
 * Opens path for reading if it is a regular file, without blocking on a
 * FIFO or a device: 0, an errno value (EISDIR for a directory), or
 * kNotRegular.
 */
int WindowOpen(ReadWindow &w, const char *path);
void WindowClose(ReadWindow &w);

/*
 * origin 0: from the start, 1: from where it is, 2: from the end.  A
 * seek to before the start or past what a position can hold fails, as
 * one whose file cannot be measured does: the position stays, and reads
 * find nothing until a seek succeeds, so that a reader that asked for a
 * place no byte can be at is given none from another place.
 */
void WindowSeek(ReadWindow &w, int64_t offset, int origin);
int64_t WindowTell(const ReadWindow &w);

/*
 * fread's contract: whole items read; the position moves by the bytes
 * read.  A read the system failed gives 0, leaves the position and sets
 * w.error; a count short of count with w.error 0 is the end of the file.
 * w.error tells of the last call only when that call came back short.
 */
size_t WindowRead(ReadWindow &w, void *buf, size_t size, size_t count);

/* Forgets what was read ahead. */
void WindowForget(ReadWindow &w);

#endif
