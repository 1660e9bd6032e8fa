/*
 * The plug-in's output.  Palette of the in-text codes:
 *   0x04 light yellow (names), 0x05 light green (dates),
 *   0x06 light magenta (addresses), 0x07 white (times).
 * PC colours 0 to 15 map to the eight ANSI colours, bold for 8 to 15
 * (3 is cyan and 7 light grey, as on a PC console).
 */
#include "screen.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "callline.h"
#include "colors.h"
#include "format.h"
#include "output.h"
#include "signals.h"

namespace {

bool bColor;
bool bColored;   /* a color was sent: reset it at the end */
const char *clear = nullptr;   /* what 0x0C becomes; null: itself */
bool bLineEnds;  /* a line end is CR LF (a door's caller with no terminal between) */
bool bTelnet;    /* 0xFF is telnet's IAC: sent doubled */


void Send(const char *s)
{
	OutPut(s, std::strlen(s));
}

/*
 * sequence is one of the static texts below: a stop's handler may send
 * it again after fg, as the color in force.
 */
void SendColor(const char *sequence)
{
	if (!bColored) {
		bColored = true;
		LeaveText(kColorReset);
	}
	ResumeText(sequence);
	Send(sequence);
}

void InText(unsigned char code)
{
	if (bColor)
		SendColor(PartColor(code));
}

/* A byte that is not shown as it is: 0x04 to 0x07 and 0x0C. */
inline bool Special(unsigned char c)
{
	return c < 13 && (0x10f0u >> c & 1);
}

/* The same for a door's caller: the line end and 0xFF too, as they are on. */
inline bool DoorSpecial(unsigned char c)
{
	return Special(c) || (c == '\n' && bLineEnds) || (c == 0xff && bTelnet);
}

const char *FindDoorSpecial(const char *s, const char *end)
{
	while (s < end && !DoorSpecial(static_cast<unsigned char>(*s)))
		s++;
	return s;
}

/*
 * The first special byte from s on, or end.  Eight bytes at a time: in
 * each word the bytes below 0x0D are found at once, and only those are
 * looked at (a listing's words have none but the line's end and the
 * plug-in's color codes).
 */
const char *FindSpecial(const char *s, const char *end)
{
	const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
	for (; end - s >= 8; s += 8) {
		const unsigned char *b = reinterpret_cast<const unsigned char *>(s);
		uint64_t w = 0;
		for (int i = 7; i >= 0; i--)
			w = w << 8 | b[i];
		/* A byte's high bit here: its own is clear and the rest is below 0x0D. */
		uint64_t below = ~(((w & ~highs) + (0x80 - 0x0d) * ones) | w) & highs;
		for (; below; below &= below - 1) {
			int i = __builtin_ctzll(below) / 8;
			if (Special(b[i]))
				return s + i;
		}
	}
	while (s < end && !Special(static_cast<unsigned char>(*s)))
		s++;
	return s;
}

/* The call line's two formats, which the plug-in prints for every call. */
bool PrintCallLine(const char *fmt, va_list ap, int &n)
{
	char mark;
	PrefixMarks marks;
	if (IsNameFormat(fmt, mark)) {
		const char *name = va_arg(ap, const char *);
		if (!name)
			return false;
		char line[kNameLength + 1];
		size_t k = 0;
		if (mark)
			line[k++] = mark;
		FormatName(line + k, name);
		ScreenPut(line, k + kNameLength);
		n = static_cast<int>(k + kNameLength);
		return true;
	}
	if (IsPrefixFormat(fmt, marks)) {
		char buf[kPrefixMost + 1];
		size_t k = FormatPrefix(buf, sizeof buf, TakeFields(ap), marks);
		ScreenPut(buf, k);
		n = static_cast<int>(k);
		return true;
	}
	return false;
}

} // namespace

void ScreenStart(bool color, ScreenWay way)
{
	bColor = color;
	clear = nullptr;
	if (way != kScreenPlain)
		clear = "\033[2J\033[H";
	else if (isatty(STDOUT_FILENO))
		clear = "\033[H\033[2J";
	/* A terminal turns LF into CR LF itself; a door's caller on a socket
	 * or a pipe has none between. */
	bLineEnds = way != kScreenPlain;
	bTelnet = way == kScreenTelnet;
}

void ScreenPut(const char *s, size_t n)
{
	const char *end = s + n;
	bool door = bLineEnds || bTelnet;
	while (s < end) {
		const char *run = s;
		s = door ? FindDoorSpecial(s, end) : FindSpecial(s, end);
		OutPut(run, static_cast<size_t>(s - run));
		if (s == end)
			break;
		unsigned char c = static_cast<unsigned char>(*s++);
		if (c == '\n')
			Send("\r\n");
		else if (c == 0xff)
			Send("\xff\xff");
		else if (c != 0x0c)
			InText(c);
		else if (clear)
			Send(clear);
		else
			OutChar('\f');
	}
}

void ScreenPutChar(char c)
{
	if (DoorSpecial(static_cast<unsigned char>(c)))
		ScreenPut(&c, 1);
	else
		OutChar(c);
}

int ScreenPrint(const char *fmt, va_list ap)
{
	if (!fmt)
		return 0;
	if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == 0) {
		const char *s = va_arg(ap, const char *);
		size_t n = s ? std::strlen(s) : 0;
		ScreenPut(s, n);
		return static_cast<int>(n);
	}
	va_list args;
	va_copy(args, ap);
	int shown;
	bool done = PrintCallLine(fmt, args, shown);
	va_end(args);
	if (done)
		return shown;
	size_t n = FormatThrough(ScreenPut, fmt, ap);
	return n < INT_MAX ? static_cast<int>(n) : INT_MAX;
}

void ScreenColor(unsigned char color)
{
	if (!bColor)
		return;
	SendColor(PcColor(color));
}

void ScreenEnd(bool quietly)
{
	if (!bColored)
		return;
	if (!quietly) {
		Send(kColorReset);
		Flush();
		return;
	}
	WriteQuietly(kColorReset);
}

size_t ScreenLine(const char *text, char *to, size_t cap)
{
	const char *lineEnd = bLineEnds ? "\r\n" : "\n";
	size_t n = 0;
	auto put = [&](const char *s, size_t k) {
		if (n + k < cap) {
			std::memcpy(to + n, s, k);
			n += k;
		}
	};
	put(lineEnd, std::strlen(lineEnd));
	for (const char *s = text; *s; s++) {
		unsigned char c = static_cast<unsigned char>(*s);
		if (c == '\n')
			put(lineEnd, std::strlen(lineEnd));
		else if (c == 0xff && bTelnet)
			put("\xff\xff", 2);
		else if (!Special(c))
			put(s, 1);
	}
	put(lineEnd, std::strlen(lineEnd));
	if (cap > 0)
		to[n] = 0;
	return n;
}
