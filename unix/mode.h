/*
 * The terminal's mode during a key wait: raw (no Enter, no echo, ISIG
 * kept so that Ctrl-C still works) only for the length of the wait, so
 * that a signal or a crash anywhere else finds the terminal as the user
 * left it.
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
 * Holds off the signals whose handlers change the mode, while the mode
 * and the flag that says it is raw change together.
 */
void HoldSignals(sigset_t &old);

/* The terminal's mode for the length of one key wait. */
struct RawMode {
	RawMode() { TakeRaw(); }
	~RawMode() { RestoreMode(); }
	RawMode(const RawMode &) = delete;
	RawMode &operator=(const RawMode &) = delete;
};

#endif
