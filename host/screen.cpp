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
#include "sixteen.h"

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
constexpr bool Special(unsigned char c)
{
	return c < 13 && (0x10f0u >> c & 1);
}

/*
 * The bytes not shown as they are on the way in force: Special's, and
 * for a door's caller the line end and 0xFF, as they are on.  One
 * look-up for the character the plug-in pads every line with.
 */
struct SpecialTable {
	bool of[256];
};

constexpr SpecialTable SpecialOn(bool lineEnds, bool telnet)
{
	SpecialTable t = {};
	for (unsigned c = 0; c < 256; c++)
		t.of[c] = Special(static_cast<unsigned char>(c)) || (c == '\n' && lineEnds) ||
			  (c == 0xff && telnet);
	return t;
}

SpecialTable special = SpecialOn(false, false);

const Bytes kCodeBits = Bytes{} + 0xfc, kCodes = Bytes{} + 0x04, kClear = Bytes{} + 0x0c;
/* The line end and 0xFF where they are special; the clear byte where
 * not, which matches nothing more. */
Bytes lineEnds = kClear, doubled = kClear;

/* Bit i set: byte i of v is special. */
inline unsigned SpecialBits(Bytes v)
{
	return MarkBits(((v & kCodeBits) == kCodes) | (v == kClear) | (v == lineEnds) | (v == doubled));
}

/*
 * Bit i set: s[i] is special, of the n (below 16) bytes at s.  Those of
 * a text of 16 bytes or more, which begins at from, are looked at in
 * the one load that ends with them.
 */
inline unsigned TailBits(const char *from, const char *s, size_t n)
{
	const char *end = s + n;
	if (end - from >= 16)
		return SpecialBits(LoadBytes(end - 16)) >> (16 - n);
	unsigned bits = 0;
	for (size_t i = 0; i < n; i++)
		bits |= static_cast<unsigned>(special.of[static_cast<unsigned char>(s[i])]) << i;
	return bits;
}

/* The first special byte of s to end, or end; the text begins at from. */
const char *FindSpecial(const char *from, const char *s, const char *end)
{
	for (; end - s >= 16; s += 16) {
		unsigned bits = SpecialBits(LoadBytes(s));
		if (bits)
			return s + __builtin_ctz(bits);
	}
	size_t n = static_cast<size_t>(end - s);
	unsigned bits = n ? TailBits(from, s, n) : 0;
	return bits ? s + __builtin_ctz(bits) : end;
}

/* n bytes (below 16) from s to o, in moves that overlap rather than a loop. */
inline void CopyShort(char *o, const char *s, size_t n)
{
	if (n >= 8) {
		uint64_t a, b;
		std::memcpy(&a, s, 8);
		std::memcpy(&b, s + n - 8, 8);
		std::memcpy(o, &a, 8);
		std::memcpy(o + n - 8, &b, 8);
	} else if (n >= 4) {
		uint32_t a, b;
		std::memcpy(&a, s, 4);
		std::memcpy(&b, s + n - 4, 4);
		std::memcpy(o, &a, 4);
		std::memcpy(o + n - 4, &b, 4);
	} else if (n > 0) {
		o[0] = s[0];
		o[n / 2] = s[n / 2];
		o[n - 1] = s[n - 1];
	}
}

/*
 * The bytes of s to end up to the first special one, or all, straight
 * into the output buffer, which has room for them and 16 more: each 16
 * are stored whole and the buffer moved on past those that are shown.
 * The text begins at from; returns where the copy stopped.
 */
const char *CopyShown(const char *from, const char *s, const char *end)
{
	char *o = out.p;
	for (; end - s >= 16; s += 16, o += 16) {
		Bytes v = LoadBytes(s);
		std::memcpy(o, &v, sizeof v);
		unsigned bits = SpecialBits(v);
		if (bits) {
			unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
			out.p = o + k;
			return s + k;
		}
	}
	size_t n = static_cast<size_t>(end - s);
	unsigned bits = n ? TailBits(from, s, n) : 0;
	if (bits)
		n = static_cast<size_t>(__builtin_ctz(bits));
	CopyShort(o, s, n);
	out.p = o + n;
	return s + n;
}

/* A special byte other than a colour code, as the way shows it. */
__attribute__((noinline)) void PutControl(unsigned char c)
{
	if (c == '\n')
		Send("\r\n");
	else if (c == 0xff)
		Send("\xff\xff");
	else if (clear)
		Send(clear);
	else
		OutChar('\f');
}

/* A special byte as the way and the colour setting show it. */
inline void PutSpecial(unsigned char c)
{
	/* The codes 0x04 to 0x07, of which every call line has four. */
	if (c - 4u < 4u)
		InText(c);
	else
		PutControl(c);
}

/*
 * n blanks (at most kNameLength), which are never special: laid in at
 * once where the buffer has room, else one by one so that it fills to
 * its end as always.
 */
void PutBlanks(size_t n)
{
	if (static_cast<size_t>(out.end - out.p) >= kNameLength) {
		std::memset(out.p, ' ', kNameLength);
		out.p += n;
		return;
	}
	for (size_t i = 0; i < n; i++)
		OutChar(' ');
}

/*
 * What ScreenPut shows of mark (if any) and the bytes "%-42.42s\n"
 * makes of name: the name's own bytes looked at where the plug-in keeps
 * them, rather than copied first and read back.  Its length.
 */
size_t PutName(char mark, const char *name)
{
	if (mark)
		ScreenPutChar(mark);
	size_t len = strnlen(name, kNameLength - 1);
	ScreenPut(name, len);
	PutBlanks(kNameLength - 1 - len);
	ScreenPutChar('\n');
	return (mark ? 1 : 0) + kNameLength;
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
		n = static_cast<int>(PutName(mark, name));
		return true;
	}
	if (IsLinePrefix(fmt, marks)) {
		char buf[kPrefixMost + 1];
		size_t k = FormatPrefix(buf, sizeof buf, TakeFields(ap), marks);
		ScreenPut(buf, k);
		n = static_cast<int>(k);
		return true;
	}
	return false;
}

} // namespace

bool IsLinePrefix(const char *fmt, PrefixMarks &m)
{
	/* The longest: the format's 36 bytes, three marks and the NUL. */
	static char known[40];
	static PrefixMarks knownMarks;
	if (known[0] && std::strcmp(fmt, known) == 0) {
		m = knownMarks;
		return true;
	}
	if (!IsPrefixFormat(fmt, m))
		return false;
	size_t n = std::strlen(fmt);
	if (n < sizeof known) {
		std::memcpy(known, fmt, n + 1);
		knownMarks = m;
	}
	return true;
}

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
	special = SpecialOn(bLineEnds, bTelnet);
	lineEnds = bLineEnds ? Bytes{} + '\n' : kClear;
	doubled = bTelnet ? Bytes{} + 0xff : kClear;
}

/*
 * Where the buffer has room for the whole text (and the 16 bytes a
 * store may run past it), the text is copied in without a call for each
 * run of it; otherwise run by run, so that the buffer fills and is
 * written out at the same bytes as always.
 */
void ScreenPut(const char *s, size_t n)
{
	const char *from = s, *end = s + n;
	while (s < end && static_cast<size_t>(end - s) + 16 <= static_cast<size_t>(out.end - out.p)) {
		s = CopyShown(from, s, end);
		if (s < end)
			PutSpecial(static_cast<unsigned char>(*s++));
	}
	while (s < end) {
		const char *run = s;
		s = FindSpecial(from, s, end);
		OutPut(run, static_cast<size_t>(s - run));
		if (s < end)
			PutSpecial(static_cast<unsigned char>(*s++));
	}
}

void ScreenPutChar(char c)
{
	if (special.of[static_cast<unsigned char>(c)])
		PutSpecial(static_cast<unsigned char>(c));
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
