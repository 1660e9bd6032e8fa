/*
 * How zelga ends: an exit status for each way a run can end, and the
 * one function every way out of the console edition goes through.  The
 * listing asks for its end through EndRun (terminal.h), which in the
 * console is EndZelga; the plug-in ends by returning to its host, which
 * gets 0 whatever the status.  The console edition defines EndZelga
 * (console/ending.cpp); a signal's end stays the signal handlers' own
 * (unix/signals.cpp).
 */
#ifndef ZELGA_CORE_ENDING_H
#define ZELGA_CORE_ENDING_H

#include <initializer_list>

enum ExitStatus : int {
	kExitListed = 0,            /* listed, or stopped with N */
	kExitFailed = 1,            /* the file cannot be opened or read, output or memory failed */
	kExitUsage = 2,             /* no file named, or an option wrong */
	kExitMalformedTexts = 65,   /* a texts file or setting that will not do (EX_DATAERR) */
	kExitUnreadableTexts = 66,  /* a texts file that cannot be read (EX_NOINPUT) */
	kExitHungUp = 129,          /* the terminal hung up: 128 + SIGHUP */
	kExitReaderGone = 141,      /* the reader of the output went away: 128 + SIGPIPE */
};

/*
 * Ends zelga with status: the pieces of why, if any, as one line on
 * standard error after the output so far; the colour reset if a colour
 * was sent; the terminal's mode and standard output's flags given back.
 * kExitHungUp and kExitReaderGone drop what is left to write, for nobody
 * reads it: a reader gone from a pipe or a socket ends the run as the
 * next write would (by SIGPIPE, or with SIGPIPE ignored or held as a
 * write error, 1), one gone from a terminal as a hang-up (129).
 */
[[noreturn]] void EndZelga(ExitStatus status, std::initializer_list<const char *> why = {});

#endif
