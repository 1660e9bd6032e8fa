/*
 * pexhost as a door of a BBS: the caller on a socket the BBS passes on,
 * the caller's time left and idle time as limits on the session, and a
 * caller whose line has gone taken as hanging up.
 */
#ifndef ZELGA_HOST_DOOR_H
#define ZELGA_HOST_DOOR_H

/* Whether fd is an open, connected stream socket: a caller's line. */
bool IsSocket(int fd);

/*
 * Makes the socket fd the caller's input and output (standard input and
 * output) and starts telnet on it.  Standard error stays the sysop's.
 */
void TakeSocket(int fd);

/*
 * The session as a door: a write that finds the line gone (a closed
 * socket, a reset, EIO) is the caller hanging up, not an error; and a
 * terminal's output is written without blocking, so that a caller whose
 * terminal takes no more still meets the session's limits.
 */
void DoorStart();

/* Gives the terminal back its blocking writes. */
void DoorEnd();

/*
 * The limits on the session: secondsLeft of the caller's time (-1: none)
 * and idleSeconds without a key at a wait (0: none).  who names the
 * caller in the sysop's lines ("" for nobody in particular).
 */
void LimitSession(long secondsLeft, long idleSeconds, const char *who);

#endif
