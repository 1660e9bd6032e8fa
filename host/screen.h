/*
 * What the plug-in prints, on its way to standard output: colour and the
 * clear-screen byte turned into what a Unix terminal understands.
 *
 * Colour (function 130 and the in-text codes 0x04 to 0x07) becomes ANSI
 * sequences when it is on and is dropped when it is off.  The byte 0x0C
 * clears the screen and homes the cursor when standard output is a
 * terminal, and passes as it is otherwise.
 *
 * A door's caller with no terminal between (a socket, a pipe to the
 * BBS) gets a line end as CR LF and the clear as ESC [2J ESC [H; on a
 * socket, which speaks telnet, the byte 0xFF is sent doubled.
 */
#ifndef ZELGA_HOST_SCREEN_H
#define ZELGA_HOST_SCREEN_H

#include <cstdarg>
#include <cstddef>

#include "callline.h"

/*
 * How the caller's screen is reached: directly (a terminal, or output a
 * shell sends on), as a door's caller with no terminal between, or as
 * one on a telnet socket.
 */
enum ScreenWay { kScreenPlain, kScreenDoor, kScreenTelnet };

void ScreenStart(bool color, ScreenWay way);
void ScreenPut(const char *s, size_t n);
void ScreenPutChar(char c);
int ScreenPrint(const char *fmt, va_list ap);
/*
 * Whether fmt is the call line's prefix format, as IsPrefixFormat
 * tells, and its marks.  The plug-in passes the same text for every
 * call: the last one found is kept, and one comparison finds it again.
 */
bool IsLinePrefix(const char *fmt, PrefixMarks &m);

/* A PC text colour: 0 to 15 in the low four bits. */
void ScreenColor(unsigned char color);
/* Leaves the terminal in its own colours; quietly: no error if it is gone. */
void ScreenEnd(bool quietly);

/*
 * text as a line of its own on the caller's screen, made ready to be
 * written as it is (by a signal handler, which cannot go through the
 * output): a line end before and after it, the caller's line ends and
 * 0xFF as the way wants them, colour codes and the clear left out.  Cut
 * to fit cap, NUL included; its length.
 */
size_t ScreenLine(const char *text, char *to, size_t cap);

#endif
