/*
 * What a program of the project does at its edges: its standard
 * descriptors made safe, its one-line errors, and its exit.
 */
#ifndef ZELGA_UNIX_PROGRAM_H
#define ZELGA_UNIX_PROGRAM_H

#include <initializer_list>

/* The program's name, for its error lines; each program defines it. */
extern const char kProgram[];

/*
 * Holds each of descriptors 0-2 that was left closed with /dev/null, open
 * for reading only, before anything else is opened: the history file
 * would otherwise take the number and be read as the keyboard or written
 * as the screen.  Reads then end at once and writes fail, as they would
 * have on the closed descriptor.
 */
void HoldStandardDescriptors();

/* One line on standard error: the program's name and the pieces. */
void Say(std::initializer_list<const char *> pieces);

/* A line on standard error as it stands (a usage line, say). */
void WriteStderr(const char *line);

/*
 * The value of the long option name at argv[i]: "--name=VALUE", or
 * "--name VALUE" (i then moves to the value).  Null when argv[i] is not
 * that option; missing is set when it is but no value follows.
 */
const char *LongOptionValue(int argc, char **argv, int &i, const char *name, bool &missing);

/* Flushes output, restores the terminal (mode and flags) and exits. */
[[noreturn]] void TtyExit(int status);

/* Writes text to standard output and exits 0 (1 if the write fails). */
[[noreturn]] void WriteStdoutAndExit(const char *text);

#endif
