/*
 * The signals that must not leave a terminal broken: they give the
 * terminal its mode and standard output its flags back before they end
 * or stop the program.
 */
#ifndef ZELGA_UNIX_SIGNALS_H
#define ZELGA_UNIX_SIGNALS_H

/*
 * Takes over every signal whose default ends the program (faults such
 * as SEGV and ABRT too), and TSTP, unless they were ignored: each gives
 * the terminal back, then ends (or stops) the program by its own signal.
 */
void TtyStart();

/*
 * What a handler does before the program ends: the leave text written
 * if it can be at once, line (if any) written to standard error, the
 * terminal's mode and standard output's flags given back.  Only calls
 * that are safe in a signal handler.
 */
void LeaveTerminal(const char *line);

/* Ends the program by sig, as a taken-over signal does; from a handler too. */
void EndBySignal(int sig);

/* Handles sig with handler, interrupted system calls restarted. */
void CatchSignal(int sig, void (*handler)(int));

/*
 * A text written to standard output, as well as it can be, when a signal
 * ends or stops the program (a color reset, say); null for none.
 */
void LeaveText(const char *text);

/* The leave text set: what a program's own end writes too; null for none. */
const char *TextToLeave();

/*
 * A text written to standard output when the program goes on after a
 * stop (the color in force, say); null for none.  It must stay as it is
 * while it is set: a handler may write it at any moment.
 */
void ResumeText(const char *text);

#endif
