/*
 * How pexhost ends, whichever way it comes: one function, with the
 * status and the line saying why.
 */
#ifndef ZELGA_HOST_SESSION_H
#define ZELGA_HOST_SESSION_H

#include <initializer_list>

/* Exit statuses of the host's own. */
enum : int {
	kWriteFailed = 1,
	kReturnNotCarried = 1,   /* the plug-in returned a value outside 0 to 125 */
	kUsage = 64,
	kBadTexts = 65,
	kCannotLoad = 66,
	kNotProvided = 70,
	kBrokeOut = 70,          /* the plug-in called exit, or let an exception out */
	kTimeUp = 124,           /* the caller's time was up, or the caller idle too long */
	kHungUp = 129,
};

/*
 * Ends the session and the host: output flushed (unless the caller hung
 * up: then only the color reset is tried, and a failing write is no
 * error), the terminal given its colors and mode back, the plug-in's
 * files closed, then the pieces of why, if any, as one line on standard
 * error.
 */
[[noreturn]] void EndSession(int status, std::initializer_list<const char *> why = {});

/* The same for a caller that cannot be reached any more: what is left
 * to write is dropped, and the color reset only tried. */
[[noreturn]] void EndSessionQuietly(int status, std::initializer_list<const char *> why = {});

/*
 * From here on the plug-in runs: an exit it calls instead of returning
 * ends the session the same way, with kBrokeOut and a line saying so.
 */
void WatchForExit();

#endif
