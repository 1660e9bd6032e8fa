/*
 * The console's history-file reader, beyond what services.h offers.  Its
 * FileRead does not return from a read that fails: it says
 * "read error: REASON" on standard error and ends the run with 1.
 */
#ifndef ZELGA_CONSOLE_FILE_H
#define ZELGA_CONSOLE_FILE_H

struct HistFile;

/* Why the last FileOpen failed, for the error line. */
const char *FileOpenError();

/*
 * Forgets what was read ahead.  Called after every wait for a key: the
 * mailer may have changed the file while we waited.
 */
void FileForget();

/*
 * Closes f but leaves its descriptor open, and returns it: for a run
 * that goes on reading the same file its own way (--follow), so that
 * what it reads next is of the file it listed, whatever is at the path
 * by then.
 */
int FileDetach(HistFile *f);

#endif
