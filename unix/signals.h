/*
 * The signals that must not leave a terminal broken: they give the
 * terminal its mode back before they end or stop the program.
 */
#ifndef ZELGA_UNIX_SIGNALS_H
#define ZELGA_UNIX_SIGNALS_H

/* Takes over INT, TERM, HUP and TSTP, unless they were ignored. */
void TtyStart();

/* Handles sig with handler, interrupted system calls restarted. */
void CatchSignal(int sig, void (*handler)(int));

/*
 * A text written to standard output, as well as it can be, when a signal
 * ends the program (a color reset, say); null for none.
 */
void LeaveText(const char *text);

#endif
