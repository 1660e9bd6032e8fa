/* The console terminal's own start, for the program's entry. */
#ifndef ZELGA_CONSOLE_CONSOLE_H
#define ZELGA_CONSOLE_CONSOLE_H

/* Takes over the signals that must not leave the terminal broken. */
void ConsoleStart();

#endif
