/*
 * The plug-in's output.  Palette of the in-text codes:
 *   0x04 light yellow (names), 0x05 light green (dates),
 *   0x06 light magenta (addresses), 0x07 white (times).
 * PC colours 0 to 15 map to the eight ANSI colours, bold for 8 to 15
 * (3 is cyan and 7 light grey, as on a PC console).
 */
#include "screen.h"

#include <climits>
#include <cstring>
#include <unistd.h>

#include "output.h"
#include "signals.h"

namespace {

bool bColor;
bool bClears;
bool bColored;   /* a color was sent: reset it at the end */

const char kReset[] = "\033[0m";

void Send(const char *s)
{
	OutPut(s, std::strlen(s));
}

void SendColor(const char *sequence)
{
	if (!bColored) {
		bColored = true;
		LeaveText(kReset);
	}
	Send(sequence);
}

void InText(unsigned char code)
{
	static const char *const palette[] = {
		"\033[1;33m", "\033[1;32m", "\033[1;35m", "\033[1;37m",
	};
	if (bColor)
		SendColor(palette[code - 4]);
}

/* A byte that is not shown as it is: 0x04 to 0x07 and 0x0C. */
bool Special(unsigned char c)
{
	return (c >= 4 && c <= 7) || c == 0x0c;
}

} // namespace

void ScreenStart(bool color)
{
	bColor = color;
	bClears = isatty(STDOUT_FILENO);
}

void ScreenPut(const char *s, size_t n)
{
	const char *end = s + n;
	while (s < end) {
		const char *run = s;
		while (s < end && !Special(static_cast<unsigned char>(*s)))
			s++;
		OutPut(run, static_cast<size_t>(s - run));
		if (s == end)
			break;
		unsigned char c = static_cast<unsigned char>(*s++);
		if (c != 0x0c)
			InText(c);
		else if (bClears)
			Send("\033[H\033[2J");
		else
			OutChar('\f');
	}
}

int ScreenPrint(const char *fmt, va_list ap)
{
	if (!fmt)
		return 0;
	if (std::strcmp(fmt, "%s") == 0) {
		const char *s = va_arg(ap, const char *);
		size_t n = s ? std::strlen(s) : 0;
		ScreenPut(s, n);
		return static_cast<int>(n);
	}
	size_t n = FormatThrough(ScreenPut, fmt, ap);
	return n < INT_MAX ? static_cast<int>(n) : INT_MAX;
}

void ScreenColor(unsigned char color)
{
	if (!bColor)
		return;
	static const char ansi[] = "04261537";   /* PC order to ANSI order */
	char sequence[] = "\033[0;30m";
	sequence[2] = color & 8 ? '1' : '0';
	sequence[5] = ansi[color & 7];
	SendColor(sequence);
}

void ScreenEnd(bool quietly)
{
	if (!bColored)
		return;
	if (!quietly) {
		Send(kReset);
		Flush();
		return;
	}
	WriteQuietly(kReset);
}
