/*
 * Enough telnet for a caller on a socket: the client put in character
 * mode with the host echoing nothing (WILL ECHO, WILL SGA), its window
 * size asked for (DO NAWS), every command and negotiation taken out of
 * the keys and answered as the protocol wants, and IAC IAC as the byte
 * 0xFF.  Anything else offered or asked for is refused.
 */
#ifndef ZELGA_HOST_TELNET_H
#define ZELGA_HOST_TELNET_H

/*
 * Sends the host's offers and requests and takes the caller's input
 * through TelnetByte from now on; onRows(rows) is called whenever the
 * client says its window's height.
 */
void TelnetStart(void (*onRows)(unsigned rows));

/* Reads the client's answers for up to ms, until it has said its
 * window's size or refused to; keys typed meanwhile are kept. */
void TelnetAwaitSize(int ms);

/* One byte from the client: the key byte it is, or -1 for none. */
int TelnetByte(unsigned char b);

#endif
