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
 * Forgets what was read ahead of every file open.  Called after every
 * wait for a key: the mailer may have changed the file while we waited.
 */
void FileForgetAll();

#endif
