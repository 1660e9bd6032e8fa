/*
 * The terminal's size, as the window has it now, and the size a script
 * gives in the environment (LINES, COLUMNS) where there is no terminal.
 */
#ifndef ZELGA_UNIX_TERMINAL_SIZE_H
#define ZELGA_UNIX_TERMINAL_SIZE_H

/*
 * The rows and columns of the terminal standard output is; false when
 * it is none.  Either may be 0 where the terminal does not say.  Safe
 * in a signal handler.
 */
bool TerminalSize(unsigned &rows, unsigned &columns);

/* The variable name's value if it is a number from 1 to 65535, else fallback. */
unsigned SizeFromEnvironment(const char *name, unsigned fallback);

#endif
