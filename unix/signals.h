/*
 * The signals that must not leave a terminal broken: they give the
 * terminal its mode back before they end or stop the program.
 */
#ifndef ZELGA_UNIX_SIGNALS_H
#define ZELGA_UNIX_SIGNALS_H

/* Takes over INT, TERM, HUP, QUIT and TSTP, unless they were ignored. */
void TtyStart();

/* Handles sig with handler, interrupted system calls restarted. */
void CatchSignal(int sig, void (*handler)(int));

/*
 * A text written to standard output, as well as it can be, when a signal
 * ends or stops the program (a color reset, say); null for none.
 */
void LeaveText(const char *text);

/*
 * A text written to standard output when the program goes on after a
 * stop (the color in force, say); null for none.  It must stay as it is
 * while it is set: a handler may write it at any moment.
 */
void ResumeText(const char *text);

#endif
