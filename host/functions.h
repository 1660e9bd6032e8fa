/*
 * The host's table of functions for the plug-in, and the end of a
 * session, whichever way it comes.
 */
#ifndef ZELGA_HOST_FUNCTIONS_H
#define ZELGA_HOST_FUNCTIONS_H

#include "sdk.h"

/* Every entry is filled; one the host does not provide ends the session. */
void FillTable(HostFunction table[kHostFunctions]);

/*
 * Ends the session and the host: the terminal gets its colours and mode
 * back, the plug-in's files are closed.  quietly: the caller may be gone,
 * so a failing write is no error.
 */
[[noreturn]] void EndSession(int status, bool quietly);

/* Exit statuses of the host's own. */
enum : int {
	kWriteFailed = 1,
	kUsage = 64,
	kBadTexts = 65,
	kCannotLoad = 66,
	kNotProvided = 70,
	kHungUp = 129,
};

#endif
