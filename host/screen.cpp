/*
 * The plug-in's output.  Palette of the in-text codes:
 *   0x04 light yellow (names), 0x05 light green (dates),
 *   0x06 light magenta (addresses), 0x07 white (times).
 * PC colours 0 to 15 map to the eight ANSI colours, bold for 8 to 15
 * (3 is cyan and 7 light grey, as on a PC console).
 */
#include "screen.h"

#include <cstring>
#include <unistd.h>

#include "format.h"
#include "tty.h"

namespace {

bool bColour;
bool bClears;
bool bColoured;   /* a colour was sent: reset it at the end */

const char kReset[] = "\033[0m";

void Send(const char *s)
{
	FormatPut(out, s, std::strlen(s));
}

void Colour(const char *sequence)
{
	if (!bColoured) {
		bColoured = true;
		LeaveText(kReset);
	}
	Send(sequence);
}

void InText(unsigned char code)
{
	static const char *const palette[] = {
		"\033[1;33m", "\033[1;32m", "\033[1;35m", "\033[1;37m",
	};
	if (bColour)
		Colour(palette[code - 4]);
}

/* A byte that is not shown as it is: 0x04 to 0x07 and 0x0C. */
bool Special(unsigned char c)
{
	return (c >= 4 && c <= 7) || c == 0x0c;
}

char stage[1024];

void Staged(FormatSink &sink)
{
	ScreenPut(stage, static_cast<size_t>(sink.p - stage));
	sink.p = stage;
}

} // namespace

void ScreenStart(bool colour)
{
	bColour = colour;
	bClears = isatty(STDOUT_FILENO);
}

void ScreenPut(const char *s, size_t n)
{
	const char *end = s + n;
	while (s < end) {
		const char *run = s;
		while (s < end && !Special(static_cast<unsigned char>(*s)))
			s++;
		FormatPut(out, run, static_cast<size_t>(s - run));
		if (s == end)
			break;
		unsigned char c = static_cast<unsigned char>(*s++);
		if (c != 0x0c)
			InText(c);
		else if (bClears)
			Send("\033[H\033[2J");
		else
			FormatPut(out, "\f", 1);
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
	FormatSink sink = {stage, stage + sizeof stage, Staged};
	va_list args;
	va_copy(args, ap);
	size_t n = FormatV(sink, fmt, args);
	va_end(args);
	Staged(sink);
	return static_cast<int>(n);
}

void ScreenColor(unsigned char colour)
{
	if (!bColour)
		return;
	static const char ansi[] = "04261537";   /* PC order to ANSI order */
	char sequence[] = "\033[0;30m";
	sequence[2] = colour & 8 ? '1' : '0';
	sequence[5] = ansi[colour & 7];
	Colour(sequence);
}

void ScreenEnd(bool quietly)
{
	if (!bColoured)
		return;
	if (!quietly) {
		Send(kReset);
		Flush();
		return;
	}
	WriteQuietly(kReset);
}
