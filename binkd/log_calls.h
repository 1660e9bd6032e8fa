/*
 * binkd's log as a source of calls (calls.h): a call is a session.  The
 * log is read into a table of sessions when it is opened (with --rotated,
 * the files logrotate left beside it first, oldest first), and, when it
 * is followed, what binkd appends is read at each count.
 *
 * Which files are logs: a file whose first 64 KiB hold no NUL byte and at
 * least one of binkd's lines (or nothing but line ends).  A history file
 * is binary: its numbers' high bytes are NULs, or its bytes are no text.
 * A text file that is no log is neither.  An empty file is a log when
 * the file rotated before it (NAME.1) is one; else a history file.
 */
#ifndef ZELGA_BINKD_LOG_CALLS_H
#define ZELGA_BINKD_LOG_CALLS_H

#include "calls.h"

enum class LogInput { kAuto, kBinkd, kHistory };

/* --input, --year, --rotated. */
struct LogOptions {
	LogInput input = LogInput::kAuto;
	int year = 0;          /* of the log's last line; 0: from the file's mtime */
	bool rotated = false;  /* read NAME.N ... NAME.1 before NAME */
};
extern LogOptions gLogOptions;

enum class FileKind { kHistory, kLog, kNeither };

/* What the file at path holds, as gLogOptions and its head say; a
 * history file when it cannot be read (the open that follows says why). */
FileKind KindAt(const char *path);

/*
 * The calls of the open file f at path, which they now own: its records,
 * or its sessions.  Followed, the sessions binkd appends are read at each
 * count, each once it is ended; else the sessions still open at the end
 * are ended there.  False, f still open, when it is neither.
 */
bool CallsOfFile(HistFile *f, const char *path, bool followed, Calls &calls);

/*
 * CallsOfFile's calls, or the end of the run when the file is neither
 * (status 1, f closed) or --result or --direction ask what it has not
 * (NoSessionsAsked).
 */
Calls CallsOrEnd(HistFile *f, const char *path, bool followed);

/* --result and --direction on calls that are no sessions: a usage
 * error (status 2), the calls closed. */
void NoSessionsAsked(const Calls &calls, const char *path);

/*
 * The year of a log's last line, when it is in month (1 to 12; 0: none):
 * --year, else that of the file's modification time, or the one before
 * when month is later than its month.
 */
int LastLineYear(int month, int64_t mtime);

#endif
