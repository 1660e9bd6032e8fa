/*
 * libFuzzer target for pexhost's screen output (host/screen.cpp), through
 * the output buffer to a standard output that is a file in memory, read
 * back after each input and held against a simple model: with colour off
 * the text less the bytes 0x04 to 0x07, with colour on each of those as
 * its ANSI sequence; 0x0C as it is (standard output is no terminal); a
 * PC colour as "ESC[B;3Am"; and at the end "ESC[0m" if and only if a
 * colour was ever sent.  For a door's caller a line end is CR LF and
 * 0x0C "ESC[2J ESC[H"; on telnet, 0xFF is sent twice.  What ScreenPrint formats must be what snprintf
 * makes of the same format and arguments, shown as above, and it must
 * return snprintf's length.
 *
 * An input is a flags byte (bit 0: colour on; bit 1: the quiet end of a
 * hang-up; bits 2 and 3: the way to the screen, plain, door or telnet)
 * and then operations, each an opcode byte (modulo 12) and its
 * operands:
 *
 *   0  ScreenPut       2-byte length (mod 4096), the bytes, NUL included
 *   1  ScreenPutChar   a byte
 *   2  "%s"            2-byte length, the text (ends at a NUL)
 *   3  a plain format  2-byte length, the text with every '%' doubled
 *   4  the call line's prefix   3 marks, nine 16-bit fields little-endian
 *   5  the call line's name     a mark, 2-byte length, the name
 *   6  ScreenColor     a byte
 *   7  another format of the plug-in's: a byte picks it, then its operands
 *   8  Flush
 *   9  ScreenStart     a byte: colour on in bit 0, the way in bits 1 and 2
 *  10  a long run      a byte for its length, a byte for its repeats
 *                     (after the first, the bytes once)
 *  11  null texts and formats
 *
 * A mark of 0 or '%' is none; one from 0x01 to 0x1f is in the formats the
 * host knows by their text, any other sends the line through the C
 * library instead, which must print the same.  A missing operand reads as
 * 0.  A broken rule is told on stderr and aborts, so that libFuzzer keeps
 * the input.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "output.h"
#include "screen.h"

extern const char kProgram[] = "screen_fuzz";

namespace {

const char kReset[] = "\033[0m";

/* The in-text codes 0x04 to 0x07: yellow, green, magenta, white, all light. */
const char *const kPalette[] = {"\033[1;33m", "\033[1;32m", "\033[1;35m", "\033[1;37m"};

/* The ANSI number of each PC colour 0 to 7. */
const char kAnsiOf[] = {
	'0',   /* black */
	'4',   /* blue */
	'2',   /* green */
	'6',   /* cyan */
	'1',   /* red */
	'5',   /* magenta */
	'3',   /* brown, ANSI's yellow */
	'7',   /* light grey, ANSI's white */
};

/* Standard output's bytes as they must be. */
struct Model {
	std::string out;
	bool color = false;
	ScreenWay way = kScreenPlain;
	bool sent = false;   /* a colour was sent: the end resets it */
	bool ranLong = false;

	void Text(const char *s, size_t n)
	{
		for (size_t i = 0; i < n; i++) {
			unsigned char c = static_cast<unsigned char>(s[i]);
			if (c >= 0x04 && c <= 0x07) {
				if (color) {
					out += kPalette[c - 4];
					sent = true;
				}
			} else if (way != kScreenPlain && c == '\n') {
				out += "\r\n";
			} else if (way != kScreenPlain && c == '\f') {
				out += "\033[2J\033[H";
			} else if (way == kScreenTelnet && c == 0xff) {
				out += "\xff\xff";
			} else {
				out += static_cast<char>(c);
			}
		}
	}
	void Text(const std::string &s) { Text(s.data(), s.size()); }
	void Color(unsigned char c)
	{
		if (!color)
			return;
		out += "\033[";
		out += c & 8 ? '1' : '0';
		out += ";3";
		out += kAnsiOf[c & 7];
		out += 'm';
		sent = true;
	}
	void End()
	{
		if (sent)
			out += kReset;
	}
};

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
	std::fprintf(stderr, "screen_fuzz: %s: %s\n", what, detail.c_str());
	std::abort();
}

/* A byte string shown with its control and high bytes escaped. */
std::string Shown(const std::string &s, size_t from, size_t n)
{
	return Escaped(s.substr(from < s.size() ? from : s.size(), n));
}


void Compare(const std::string &got, const std::string &want)
{
	if (got == want)
		return;
	size_t i = 0;
	while (i < got.size() && i < want.size() && got[i] == want[i])
		i++;
	size_t from = i < 16 ? 0 : i - 16;
	Fail("output differs",
	     "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (want " +
		     std::to_string(want.size()) + "): got \"" + Shown(got, from, 48) +
		     "\", want \"" + Shown(want, from, 48) + "\"");
}

struct Reader {
	const uint8_t *p;
	size_t left;

	bool Empty() const { return left == 0; }
	uint8_t Byte()
	{
		if (left == 0)
			return 0;
		left--;
		return *p++;
	}
	size_t Length()
	{
		size_t lo = Byte(), hi = Byte();
		return (lo | hi << 8) % 4096;
	}
	/* Up to n bytes, fewer at the input's end. */
	std::string Take(size_t n)
	{
		if (n > left)
			n = left;
		std::string s(reinterpret_cast<const char *>(p), n);
		p += n;
		left -= n;
		return s;
	}
};

/* A text as the C string the host would get: up to its first NUL. */
std::string Cut(const std::string &s)
{
	return s.substr(0, s.find('\0'));
}

/* The text on the heap with exactly its bytes and a NUL, for ASan. */
std::unique_ptr<char[]> Heap(const std::string &s)
{
	std::unique_ptr<char[]> h(new char[s.size() + 1]);
	std::memcpy(h.get(), s.data(), s.size());
	h[s.size()] = 0;
	return h;
}

/* The host's print function as the plug-in calls it. */
int Print(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = ScreenPrint(fmt, ap);
	va_end(ap);
	return n;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
/* snprintf's text of fmt and the arguments, whatever its length. */
std::string Expected(const char *fmt, ...)
{
	va_list ap, again;
	va_start(ap, fmt);
	va_copy(again, ap);
	int n = std::vsnprintf(nullptr, 0, fmt, ap);
	va_end(ap);
	if (n < 0)
		Fail("snprintf refused a format", fmt);
	std::string s(static_cast<size_t>(n) + 1, '\0');
	std::vsnprintf(&s[0], s.size(), fmt, again);
	va_end(again);
	s.pop_back();
	return s;
}
#pragma GCC diagnostic pop

void Returned(int got, size_t want, const char *what)
{
	if (got < 0 || static_cast<size_t>(got) != want)
		Fail("ScreenPrint's count", std::string(what) + ": " + std::to_string(got) +
						     ", want " + std::to_string(want));
}

char Mark(uint8_t b)
{
	return b == '%' ? 0 : static_cast<char>(b);
}

std::string WithMark(char mark, const char *rest)
{
	std::string s;
	if (mark)
		s += mark;
	return s + rest;
}

void PrefixLine(Reader &in, Model &m)
{
	char date = Mark(in.Byte()), time = Mark(in.Byte()), address = Mark(in.Byte());
	int f[9];
	for (int &v : f) {
		unsigned lo = in.Byte(), hi = in.Byte();
		v = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
	}
	std::string fmt = WithMark(date, "%2d/%2.2d/%4d ") + WithMark(time, "%2d:%2.2d ") +
			  WithMark(address, "%d:%d/%d.%d ");
	std::string want = Expected(fmt.c_str(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
				    f[8]);
	Returned(Print(fmt.c_str(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]),
		 want.size(), "the prefix");
	m.Text(want);
}

void NameLine(Reader &in, Model &m)
{
	char mark = Mark(in.Byte());
	std::string name = Cut(in.Take(in.Length()));
	std::string fmt = WithMark(mark, "%-42.42s\n");
	auto heap = Heap(name);
	std::string want = Expected(fmt.c_str(), heap.get());
	Returned(Print(fmt.c_str(), heap.get()), want.size(), "the name");
	m.Text(want);
}

/* The plug-in's other formats (pex/texts.cpp), and the usual shapes of a text. */
void OtherFormat(Reader &in, Model &m)
{
	static const char *const kTwoTexts = "\x07" "Compiled on \x06%s \x07" "at \x05%s\n";
	static const char *const kNoArgs = "\f\n\n\n  Error 001: READ MANUAL.\n  Please Call Sysop";
	switch (in.Byte() % 4) {
	case 0: {
		auto a = Heap(Cut(in.Take(in.Length()))), b = Heap(Cut(in.Take(in.Length())));
		std::string want = Expected(kTwoTexts, a.get(), b.get());
		Returned(Print(kTwoTexts, a.get(), b.get()), want.size(), "two texts");
		m.Text(want);
		break;
	}
	case 1: {
		auto a = Heap(Cut(in.Take(in.Length())));
		std::string want = Expected("%s\n", a.get());
		Returned(Print("%s\n", a.get()), want.size(), "a text and a line end");
		m.Text(want);
		break;
	}
	case 2: {
		unsigned lo = in.Byte(), hi = in.Byte();
		long v = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
		std::string want = Expected("\x07Total llamadas = \x05%ld\n", v);
		Returned(Print("\x07Total llamadas = \x05%ld\n", v), want.size(), "a number");
		m.Text(want);
		break;
	}
	default:
		Returned(Print(kNoArgs), std::strlen(kNoArgs), "no arguments");
		m.Text(kNoArgs, std::strlen(kNoArgs));
		break;
	}
}

ScreenWay WayOf(uint8_t b)
{
	static const ScreenWay ways[] = {kScreenPlain, kScreenDoor, kScreenTelnet, kScreenPlain};
	return ways[b & 3];
}

void Operate(uint8_t op, Reader &in, Model &m)
{
	switch (op % 12) {
	case 0: {
		std::string s = in.Take(in.Length());
		std::unique_ptr<char[]> h(new char[s.size() ? s.size() : 1]);
		std::memcpy(h.get(), s.data(), s.size());
		ScreenPut(h.get(), s.size());
		m.Text(s);
		break;
	}
	case 1: {
		char c = static_cast<char>(in.Byte());
		ScreenPutChar(c);
		m.Text(&c, 1);
		break;
	}
	case 2: {
		std::string s = Cut(in.Take(in.Length()));
		Returned(Print("%s", Heap(s).get()), s.size(), "%s");
		m.Text(s);
		break;
	}
	case 3: {
		std::string s = Cut(in.Take(in.Length())), fmt;
		for (char c : s) {
			fmt += c;
			if (c == '%')
				fmt += '%';
		}
		Returned(Print(Heap(fmt).get()), s.size(), "a plain format");
		m.Text(s);
		break;
	}
	case 4:
		PrefixLine(in, m);
		break;
	case 5:
		NameLine(in, m);
		break;
	case 6: {
		unsigned char c = in.Byte();
		ScreenColor(c);
		m.Color(c);
		break;
	}
	case 7:
		OtherFormat(in, m);
		break;
	case 8:
		Flush();
		break;
	case 9: {
		uint8_t b = in.Byte();
		m.color = b & 1;
		m.way = WayOf(b >> 1);
		ScreenStart(m.color, m.way);
		break;
	}
	case 10: {
		/* Past the output buffer's 64 KiB, so that it spills; once an
		 * input, so that inputs stay quick. */
		std::string chunk = in.Take(in.Byte() + 1u), s;
		size_t repeats = (in.Byte() + 1u) * 16;
		if (m.ranLong)
			repeats = 1;
		m.ranLong = true;
		while (repeats-- > 0 && s.size() < kOutSize + 8192)
			s += chunk;
		ScreenPut(s.data(), s.size());
		m.Text(s);
		break;
	}
	default: {
		Returned(Print(nullptr), 0, "a null format");
		Returned(Print("%s", static_cast<const char *>(nullptr)), 0, "a null text");
		ScreenPut(nullptr, 0);
		/* A null name is no call line: the C library prints what it prints of one. */
		const char *none = nullptr;
		std::string want = Expected("\x04%-42.42s\n", none);
		Returned(Print("\x04%-42.42s\n", none), want.size(), "a null name");
		m.Text(want);
		break;
	}
	}
}

/*
 * Whether a colour was sent before this input: the screen keeps that for
 * the process.  Two ends with colour off send nothing but their resets;
 * the second tells the state that the first left.
 */
bool SentBefore(StdoutCapture &cap)
{
	cap.Begin();
	ScreenStart(false, kScreenPlain);
	ScreenEnd(false);
	std::string first = cap.End();
	cap.Begin();
	ScreenEnd(false);
	Flush();
	std::string second = cap.End();
	if ((first != "" && first != kReset) || (second != "" && second != kReset) ||
	    (first.empty() && !second.empty()))
		Fail("ScreenEnd with nothing to print", "\"" + Shown(first, 0, 32) + "\" then \"" +
								 Shown(second, 0, 32) + "\"");
	return !second.empty();
}

/*
 * Run before any other input, while no colour has been sent: colour on
 * with no code, or codes with colour off, must make no reset at the end.
 */
void CheckUncolored(StdoutCapture &cap)
{
	cap.Begin();
	ScreenStart(true, kScreenPlain);
	ScreenPut("plain\f\n", 7);
	ScreenEnd(false);
	ScreenStart(false, kScreenPlain);
	ScreenPut("\x04" "a\x05" "b\x06" "c\x07", 7);
	ScreenColor(12);
	ScreenEnd(false);
	Flush();
	Compare(cap.End(), "plain\f\nabc");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static StdoutCapture cap;
	static bool once = (CheckUncolored(cap), true);
	(void)once;

	Model m;
	m.sent = SentBefore(cap);
	Reader in = {data, size};
	uint8_t flags = in.Byte();
	m.color = flags & 1;
	bool quietly = flags & 2;
	m.way = WayOf(flags >> 2);

	cap.Begin();
	ScreenStart(m.color, m.way);
	while (!in.Empty())
		Operate(in.Byte(), in, m);
	if (quietly) {
		/* A hang-up drops what is buffered; here it is written first, to be seen. */
		Flush();
		ScreenEnd(true);
	} else {
		ScreenEnd(false);
	}
	Flush();
	m.End();
	Compare(cap.End(), m.out);
	return 0;
}
