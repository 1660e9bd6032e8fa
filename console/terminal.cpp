/*
 * The console terminal: the listing's output goes to standard output,
 * its keys come from standard input (see keys.h for how).
 *
 * On a terminal the page is the terminal's rows less three, and a line
 * wider than the terminal takes the rows it wraps onto, both followed as
 * the window is resized; elsewhere 22 lines of one row.  When the output
 * is not a terminal but keys would come from one, no key is awaited.
 * The prompt takes a Unix pager's Space and q besides its own keys.
 *
 * Colour only when asked for (--color): the plug-in's, as ANSI
 * sequences, given back at the end and when a signal ends the run.
 *
 * The run ends through EndZelga, with a status of ending.h's: the
 * listing's are 0 after the summary or an "N" answer, 1 when the file
 * cannot be opened or read or output fails, 2 after the missing-parameter
 * message, 129 when the terminal hangs up during a wait.  Every signal whose
 * default ends a program (INT, TERM, HUP, QUIT, a fault's SEGV...) ends
 * the run by itself once the terminal is restored.
 */
#include <cstdarg>
#include <cstring>
#include <csignal>
#include <unistd.h>

#include "callline.h"
#include "colors.h"
#include "console.h"
#include "dialogue.h"
#include "edition.h"
#include "ending.h"
#include "file.h"
#include "format.h"
#include "keys.h"
#include "options.h"
#include "output.h"
#include "program.h"
#include "record.h"
#include "signals.h"
#include "terminal.h"
#include "terminal_size.h"
#include "zelga.h"

size_t (*gNameForScreen)(const unsigned char *, size_t, int, char *, size_t) = nullptr;

namespace {

bool bColor;     /* --color: the listing as the plug-in colours it */
bool bColored;   /* a colour was sent: given back at the end */

void SendColor(const char *sequence)
{
	if (!bColored) {
		bColored = true;
		LeaveText(kColorReset);
	}
	ResumeText(sequence);
	OutPut(sequence, std::strlen(sequence));
}

int outputIsTerminal = -1;   /* -1: not yet known */
volatile sig_atomic_t resized = 1;
uint16_t pageLimit = 22;
uint16_t columns = 0;        /* the terminal's width; 0: lines never wrap */

bool OutputIsTerminal()
{
	if (outputIsTerminal < 0)
		outputIsTerminal = isatty(STDOUT_FILENO);
	return outputIsTerminal != 0;
}

void OnResize(int)
{
	resized = 1;
}

/*
 * The page: the terminal's rows less the prompt, its line and the one
 * the cursor waits on; and the width at which its lines wrap.  Read
 * again only when the window has changed: this is asked at every line.
 */
void ReadScreenSize()
{
	if (!resized)
		return;
	resized = 0;
	unsigned rows, cols;
	if (!OutputIsTerminal() || !TerminalSize(rows, cols) || rows == 0) {
		pageLimit = 22;
		columns = 0;
		return;
	}
	pageLimit = rows > 3 ? static_cast<uint16_t>(rows - 3) : 0;
	columns = static_cast<uint16_t>(cols);
}

/* The page prompt takes a Unix pager's keys too: Space the next page, q stop. */
const char *PagerKeys(const char *set)
{
	return std::strcmp(set, "SJYNC\r") == 0 ? "SJYNC\r q" : set;
}

int PagerKey(int c)
{
	return c == ' ' ? 'S' : c == 'q' ? 'N' : c;
}

/* The terminal hung up: nobody is left to answer. */
[[noreturn]] void HungUp()
{
	EndZelga(kExitHungUp);
}

} // namespace

namespace {

/* A text as it stands: no formatting to do. */
void PutString(const char *s)
{
	OutPut(s, std::strlen(s));
}

/*
 * The date, the time and the address each in its colour.  The prefix is
 * "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ": the date ends at the first
 * blank after its first '/', the time at the first blank after the ':'
 * that follows; no number holds either.
 */
__attribute__((noinline)) void PutColoredPrefix(const char *prefix)
{
	const char *slash = std::strchr(prefix, '/');
	const char *dateEnd = slash ? std::strchr(slash, ' ') : nullptr;
	const char *colon = dateEnd ? std::strchr(dateEnd, ':') : nullptr;
	const char *timeEnd = colon ? std::strchr(colon, ' ') : nullptr;
	if (!timeEnd) {
		PutString(prefix);
		return;
	}
	SendColor(PartColor(5));
	OutPut(prefix, static_cast<size_t>(dateEnd + 1 - prefix));
	SendColor(PartColor(7));
	OutPut(dateEnd + 1, static_cast<size_t>(timeEnd - dateEnd));
	SendColor(PartColor(6));
	PutString(timeEnd + 1);
}

/* A text of the texts file's for a built-in one, or the call line's prefix in colour. */
__attribute__((noinline)) void PutStringAside(const char *s)
{
	if (bColor && s == gLastPrefix)
		PutColoredPrefix(s);
	else
		PutString(OwnText(s));
}

/* Out of the common road: a name in the locale's character set. */
__attribute__((noinline)) void PutNameInCharset(const char *name)
{
	char shown[4 * 42 * 4 + 1];
	size_t n = gNameForScreen(reinterpret_cast<const unsigned char *>(name), kNameSize, 42,
				  shown, sizeof shown);
	OutPut(shown, n);
	OutChar('\n');
}

void PutName(const char *name)
{
	if (bColor)
		SendColor(PartColor(4));
	if (gNameForScreen) {
		PutNameInCharset(name);
		return;
	}
	FormatName(OutRoom(kNameLength), name);
	out.p += kNameLength;
}

/*
 * Whether the console's formats are those FormatCallLine makes.  They
 * are its constants, which no texts file changes (OwnText has its own
 * only for the build line and the missing-parameter message); looked at
 * once, so that other formats would be printed step by step, not wrong.
 */
bool MadeInOnePass()
{
	PrefixMarks m;
	char mark;
	return IsPrefixFormat(kLinePrefix, m) && !m.date && !m.time && !m.address &&
	       IsNameFormat(kNameFormat, mark) && !mark;
}

const bool bOnePass = MadeInOnePass();

/*
 * The formatter's code taken in here where the build can (IPO): the
 * fields go from the record to registers, never laid out in memory.
 */
__attribute__((flatten)) char *CallLineAt(char *o, const Historia &h)
{
	CallFields f = {Campo(h, kDay),  Campo(h, kMonth), Campo(h, kYear),
			Campo(h, kHour), Campo(h, kMinute), Campo(h, kZone),
			Campo(h, kNet),  Campo(h, kNode),  Campo(h, kPoint)};
	return FormatCallLine(o, f, h.byte + kName);
}

} // namespace

/*
 * A call's line made in one pass in the output buffer, the bytes the
 * steps would print.  In colour, in another character set, where the
 * terminal wraps it and of values no mailer records, step by step, as
 * the plug-in prints it.
 */
void PutCallLine(const Historia &h)
{
	if (bColor || gNameForScreen || bNameBytesKept || !bOnePass ||
	    (bPaging && LineRows(kCallLineLength - 1) > 1)) {
		PutLineInParts(h);
		return;
	}
	char *end = CallLineAt(OutRoom(kCallLineRoom), h);
	if (!end) {
		PutLineInParts(h);
		return;
	}
	out.p = end;
	LINEA();
}

/* The call line's formats and "%s" are the common calls: taken apart. */
void PutText(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	if (fmt == kNameFormat)
		PutName(va_arg(ap, const char *));
	else if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == 0) {
		const char *s = va_arg(ap, const char *);
		if (__builtin_expect(gPutAside, 0))
			PutStringAside(s);
		else
			PutString(s);
	} else
		FormatThrough(OutPut, OwnText(fmt), ap);
	va_end(ap);
}

void PutChar(char c)
{
	OutChar(c);
}

/* Only the screen the listing is shown on is cleared. */
void ClearScreen()
{
	static const char home[] = "\033[H\033[2J";
	if (OutputIsTerminal())
		OutPut(home, sizeof home - 1);
}

void SetColor(unsigned char color)
{
	if (bColor)
		SendColor(PcColor(color));
}

void ColorListing()
{
	bColor = true;
	gPutAside = true;
}

void WaitKey()
{
	if (PromptsUnseen())
		return;
	int c = ReadKey();
	FileForgetAll();
	if (c < 0 && KeysFromTerminal())
		HungUp();
}

char ChooseKey(const char *set)
{
	/* Answered as when input has ended: the rest goes unpaged. */
	if (PromptsUnseen())
		return 'C';
	int c = ChooseFrom(PagerKeys(set));
	FileForgetAll();
	if (c >= 0)
		return static_cast<char>(PagerKey(c));
	if (KeysFromTerminal())
		HungUp();
	return 'C';  /* nobody can answer: the rest goes unpaged */
}

void EndRun(ExitStatus status)
{
	EndZelga(status);
}

uint16_t PageLimit()
{
	ReadScreenSize();
	return pageLimit;
}

/* A line as long as the terminal is wide fills its row without wrapping. */
uint16_t LineRows(size_t n)
{
	ReadScreenSize();
	if (columns == 0 || n <= columns)
		return 1;
	size_t rows = (n + columns - 1) / columns;
	return static_cast<uint16_t>(rows < 0xFFFF ? rows : 0xFFFF);
}

void FollowScreen()
{
	if (OutputIsTerminal())
		CatchSignal(SIGWINCH, OnResize);
}

/* "/R", "-r": an option given where the file's path goes. */
bool LooksLikeOption(const char *path)
{
	if (path[0] == '-')
		return true;
	return path[0] == '/' && path[1] != 0 && std::strchr("NnDdRr", path[1]) &&
	       !std::strchr(path + 1, '/');
}

void CannotOpen(const char *path)
{
	Say({CannotOpenText(), " ", path, ": ", FileOpenError()});
	if (LooksLikeOption(path))
		WriteStderr(kUsage);
	EndZelga(kExitFailed);
}

void IgnoredOption(const char *arg)
{
	Say({"ignoring '", arg, "': not an option (options are /N:n, /D:n, /R)"});
}

void ListingEnded(const char *path)
{
	if (bCutByDefaultDays)
		Say({"the listing stopped at the default limit of 365 day-runs; /D:-1 lists every call"});
	SayIfNoHistory(path);
}
