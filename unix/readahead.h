/*
 * A file read ahead in whole 64 KiB blocks, so that a million records
 * cost a few thousand system calls, not a million.  Whoever reads
 * through it forgets what was read ahead after every key wait: the file may
 * have changed meanwhile, and a record must never be shown from bytes
 * older than the last prompt.  A read that fails is told apart from the
 * end of the file: the file is not shorter for it.
 */
#ifndef ZELGA_UNIX_READAHEAD_H
#define ZELGA_UNIX_READAHEAD_H

#include <cstddef>
#include <cstdint>

#include "regular_file.h"

/*
 * The build sets the size (ZELGA_READAHEAD_SIZE in CMakeLists.txt): the fuzz
 * build makes it small, so that short inputs reach the reloads and the
 * backward loads.
 */
#ifndef ZELGA_READAHEAD_SIZE
#define ZELGA_READAHEAD_SIZE 65536
#endif
enum : size_t { kReadAheadSize = ZELGA_READAHEAD_SIZE };

/* bytes is kReadAheadSize bytes of the owner's, left in zeroed storage. */
struct ReadAhead {
	int fd;          /* -1: closed */
	int64_t pos;     /* where the next read starts, >= 0 */
	int64_t start;   /* the file offset of bytes[0] */
	size_t len;      /* bytes held */
	char *bytes;
	int error;       /* the errno of a read that failed, 0: none */
	bool lost;       /* the last seek was to no position: reads find nothing */
};

/*
 * Opens path for reading as OpenRegular does: 0, or why it could not
 * (OpenRegular's why).
 */
int ReadAheadOpen(ReadAhead &ra, const char *path);
void ReadAheadClose(ReadAhead &ra);

/*
 * origin 0: from the start, 1: from where it is, 2: from the end.  A
 * seek to before the start or past what a position can hold fails, as
 * one whose file cannot be measured does: the position stays, and reads
 * find nothing until a seek succeeds, so that a reader that asked for a
 * place no byte can be at is given none from another place.
 */
void ReadAheadSeek(ReadAhead &ra, int64_t offset, int origin);
int64_t ReadAheadTell(const ReadAhead &ra);

/*
 * fread's contract: whole items read; the position moves by the bytes
 * read.  A read the system failed gives 0, leaves the position and sets
 * ra.error; a count short of count with ra.error 0 is the end of the file.
 * ra.error tells of the last call only when that call came back short.
 */
size_t ReadAheadRead(ReadAhead &ra, void *buf, size_t size, size_t count);

/* Forgets what was read ahead. */
void ReadAheadForget(ReadAhead &ra);

#endif
