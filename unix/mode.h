/*
 * The terminal's mode during a key wait: raw (no Enter, no echo, ISIG
 * kept so that Ctrl-C still works) only for the length of the wait, so
 * that a signal or a crash anywhere else finds the terminal as the user
 * left it.  And standard output's file status flags, where a door writes
 * its terminal without blocking: they belong to the open file, which the
 * shell and the next program share, so every way out gives them back.
 */
#ifndef ZELGA_UNIX_MODE_H
#define ZELGA_UNIX_MODE_H

#include <csignal>

/* Saves standard input's mode and makes it raw; false if it has none. */
bool TakeRaw();

/* Gives the terminal its mode back, if a wait had changed it. */
void RestoreMode();

/* Whether a wait has the terminal raw now. */
bool IsRaw();

/*
 * Holds off the signals whose handlers change the mode (every one that
 * can be held), while the mode and the flag that says it is raw change
 * together.
 */
void HoldSignals(sigset_t &old);

/* Standard output written without blocking from now on; its flags as
 * they were are kept for GiveFlagsBack.  False if they cannot be set. */
bool WriteWithoutBlocking();

/* Gives standard output the flags WriteWithoutBlocking found, if it
 * changed them; safe in a signal handler, and again after. */
void GiveFlagsBack();

/* Whether WriteWithoutBlocking's change is in force. */
bool FlagsChanged();

/* Every way out: the mode and standard output's flags given back; safe
 * in a signal handler. */
void RestoreTerminal();

/* The terminal's mode for the length of one key wait. */
struct RawMode {
	RawMode() { TakeRaw(); }
	~RawMode() { RestoreMode(); }
	RawMode(const RawMode &) = delete;
	RawMode &operator=(const RawMode &) = delete;
};

#endif
