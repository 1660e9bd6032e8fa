/*
 * Standard output through a buffer, single keys from standard input and
 * the signals that must not leave a terminal broken: what the console
 * program and the stand-in host share.
 *
 * From a terminal a key is read without Enter and without echo; the
 * terminal's mode is changed only for the length of the wait and is
 * restored on every way out, signals included.
 */
#ifndef ZELGA_CONSOLE_TTY_H
#define ZELGA_CONSOLE_TTY_H

#include <initializer_list>

#include "format.h"

/* The program's name, for its error lines; each program defines it. */
extern const char kProgram[];

/* Standard output's buffer; a write that fails ends the program (1). */
extern FormatSink out;
void Flush();

/* Takes over INT, TERM, HUP and TSTP, unless they were ignored. */
void TtyStart();

/*
 * Holds each of descriptors 0-2 that was left closed with /dev/null, open
 * for reading only, before anything else is opened: the history file
 * would otherwise take the number and be read as the keyboard or written
 * as the screen.  Reads then end at once and writes fail, as they would
 * have on the closed descriptor.
 */
void HoldStandardDescriptors();

/* Handles sig with handler, interrupted system calls restarted. */
void CatchSignal(int sig, void (*handler)(int));

/* One line on standard error: the program's name and the pieces. */
void Say(std::initializer_list<const char *> pieces);

/* Whether keys come from a terminal: decided at the first call (TtyStart
 * makes it), so still true once that terminal has hung up. */
bool KeysFromTerminal();

/*
 * The next key, output flushed first: a byte, or a terminal's whole
 * escape sequence (cursor and function keys) as 0x1b; -1 when input has
 * ended.
 */
int ReadKey();

/*
 * The next key that is in set, returned as written there: a lower-case
 * letter counts as its upper-case one, LF as CR.  -1 when input ends.
 */
int ChooseFrom(const char *set);

/* Writes text to standard output, unbuffered; a failure is no error. */
void WriteQuietly(const char *text);

/*
 * A text written to standard output, as well as it can be, when a signal
 * ends the program (a colour reset, say); null for none.
 */
void LeaveText(const char *text);

/* Gives the terminal its mode back, if a wait had changed it. */
void RestoreMode();

/* Flushes output, restores the terminal and exits. */
[[noreturn]] void TtyExit(int status);

/* Writes text to standard output and exits 0 (1 if the write fails). */
[[noreturn]] void TellAndExit(const char *text);

#endif
