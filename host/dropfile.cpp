/*
 * Reading a door's drop file.  The file is cut into lines once (their
 * places only, nothing copied), the layout is chosen by the file's name
 * or else by what its lines look like, and then each field the layout
 * gives is read from its line on its own: a field that cannot be
 * believed is a warning and keeps its not-given value, and only what
 * makes the layout itself wrong (too few lines, the port or comm type
 * line) refuses the file.  Lines no field comes from are never looked
 * at, which keeps DOOR.SYS's line 14, the caller's password, out of
 * every message and every buffer but the one the file was read into.
 */
#include "dropfile.h"

#include "ascii.h"
#include "regular_file.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

enum {
	kMaxFile = 64 * 1024,  /* no drop file is anywhere near this */
	kMaxLine = 255,        /* bytes of a line, its line end not counted */
	kKeptLines = 40,       /* beyond the last line any layout reads (DOOR.SYS's 36) */
	kQuoted = 24,          /* bytes of a bad value a message shows */
	kDay = 86400,          /* seconds: no believable time left is longer */
	kDayMinutes = 1440,
};

const char kDosEndOfFile = '\x1a';

struct Span {
	const char *s;
	size_t n;
};

/* One parse of one file. */
struct Parse {
	const char *path;
	Span lines[kKeptLines];    /* line 1 first */
	long nLines;               /* all of them, kept or not */
	DropFile *d;
	char *err;
	size_t cap;
};

/* A line's value, blanks trimmed, with its NUL. */
struct Value {
	char s[kMaxLine + 1];
};

/* A bad value as a message shows it: quoted, cut, with no control bytes. */
struct Quoted {
	char s[2 + kQuoted * 4 + 4];
};

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool IsControl(unsigned char c)
{
	return c < 0x20 || c == 0x7f;
}


/* pattern in lower case; '?' is any one character. */
bool NameMatches(const char *name, const char *pattern)
{
	for (;; name++, pattern++) {
		if (*pattern == '\0' || *name == '\0')
			return *pattern == *name;
		if (*pattern != '?' && AsciiLower(*name) != *pattern)
			return false;
	}
}

__attribute__((format(printf, 5, 0))) void Describe(char *out, size_t cap, const char *path,
					       long line, const char *fmt, va_list ap)
{
	if (cap == 0)
		return;
	int k = line > 0 ? std::snprintf(out, cap, "%s:%ld: ", path, line)
			 : std::snprintf(out, cap, "%s: ", path);
	if (k < 0)
		out[0] = '\0';
	else if (static_cast<size_t>(k) < cap)
		std::vsnprintf(out + k, cap - static_cast<size_t>(k), fmt, ap);
}

/* line 0: the file as a whole. */
__attribute__((format(printf, 3, 4))) bool Malformed(Parse *p, long line, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	Describe(p->err, p->cap, p->path, line, fmt, ap);
	va_end(ap);
	return false;
}

/* Past the last one kept, warnings are dropped: the first say most. */
__attribute__((format(printf, 3, 4))) void Warn(Parse *p, long line, const char *fmt, ...)
{
	DropFile *d = p->d;
	if (d->nWarnings >= kDropWarnings)
		return;
	va_list ap;
	va_start(ap, fmt);
	Describe(d->warnings[d->nWarnings++], kDropTextSize, p->path, line, fmt, ap);
	va_end(ap);
}

Quoted Quote(const char *v)
{
	Quoted q;
	size_t n = 0;
	q.s[n++] = '"';
	size_t i = 0;
	for (; v[i] != '\0' && i < kQuoted; i++) {
		unsigned char c = static_cast<unsigned char>(v[i]);
		if (c == '"' || c == '\\') {
			q.s[n++] = '\\';
			q.s[n++] = static_cast<char>(c);
		} else if (c < 0x20 || c >= 0x7f) {
			std::snprintf(q.s + n, sizeof q.s - n, "\\x%02x", c);
			n += 4;
		} else {
			q.s[n++] = static_cast<char>(c);
		}
	}
	q.s[n++] = '"';
	if (v[i] != '\0')
		for (int k = 0; k < 3; k++)
			q.s[n++] = '.';
	q.s[n] = '\0';
	return q;
}

void AddLine(Parse *p, const char *s, size_t n)
{
	if (p->nLines < kKeptLines)
		p->lines[p->nLines] = Span{s, n};
	p->nLines++;
}

/*
 * LF, CR LF, LF CR or a lone CR ends a line; a DOS ^Z ends the file.
 * A pair is one line end, the first of its two bytes deciding: so
 * LF CR LF CR is two, and an empty line between them stays one.
 */
void Split(Parse *p, const char *text, size_t n)
{
	const char *z = static_cast<const char *>(std::memchr(text, kDosEndOfFile, n));
	if (z != nullptr)
		n = static_cast<size_t>(z - text);
	size_t start = 0;
	for (size_t i = 0; i < n; i++) {
		if (text[i] != '\n' && text[i] != '\r')
			continue;
		AddLine(p, text + start, i - start);
		char other = text[i] == '\r' ? '\n' : '\r';
		if (i + 1 < n && text[i + 1] == other)
			i++;
		start = i + 1;
	}
	if (start < n)
		AddLine(p, text + start, n - start);
}

/* Line no's value; "" for a line the file does not have. */
Value Line(const Parse *p, long no)
{
	Value v;
	v.s[0] = '\0';
	if (no < 1 || no > p->nLines || no > kKeptLines)
		return v;
	const Span &l = p->lines[no - 1];
	const char *s = l.s;
	const char *end = l.s + (l.n > kMaxLine ? size_t{kMaxLine} : l.n);
	while (s < end && IsBlank(*s))
		s++;
	while (end > s && IsBlank(end[-1]))
		end--;
	std::memcpy(v.s, s, static_cast<size_t>(end - s));
	v.s[end - s] = '\0';
	return v;
}

/*
 * A whole number, '-' before it if negative; with fraction, '.' and
 * digits may follow and are dropped.  One too large to hold is held at
 * LLONG_MAX, which every range refuses.
 */
bool Number(const char *s, bool fraction, long long *out)
{
	bool negative = *s == '-';
	if (negative)
		s++;
	if (!IsDigit(*s))
		return false;
	long long v = 0;
	for (; IsDigit(*s); s++) {
		int digit = *s - '0';
		v = v > (LLONG_MAX - digit) / 10 ? LLONG_MAX : v * 10 + digit;
	}
	if (fraction && *s == '.')
		for (s++; IsDigit(*s); s++) {
		}
	if (*s != '\0')
		return false;
	*out = negative ? -v : v;
	return true;
}

/* COMn, the colon after it needed or allowed: 0 for COM0, 1 for another port, -1 if none. */
int Port(const char *v, bool colonNeeded)
{
	if (AsciiLower(v[0]) != 'c' || AsciiLower(v[1]) != 'o' || AsciiLower(v[2]) != 'm' || !IsDigit(v[3]))
		return -1;
	bool zero = true;
	for (v += 3; IsDigit(*v); v++)
		zero = zero && *v == '0';
	if (*v == ':')
		v++;
	else if (colonNeeded)
		return -1;
	if (*v != '\0')
		return -1;
	return zero ? 0 : 1;
}

/* Control bytes become spaces, blanks go from both ends, and it is cut to fit. */
void CopyName(const char *v, char *out)
{
	char clean[2 * kMaxLine + 2];
	size_t n = 0;
	for (; v[n] != '\0' && n < sizeof clean - 1; n++)
		clean[n] = IsControl(static_cast<unsigned char>(v[n])) ? ' ' : v[n];
	clean[n] = '\0';
	const char *s = clean;
	while (*s == ' ')
		s++;
	n = std::strlen(s);
	if (n > kDropNameSize - 1)
		n = kDropNameSize - 1;
	while (n > 0 && s[n - 1] == ' ')
		n--;
	std::memcpy(out, s, n);
	out[n] = '\0';
}

void Name(Parse *p, long line, char *out)
{
	CopyName(Line(p, line).s, out);
}

/* DOOR.SYS, CHAIN.TXT: the seconds; -1 if not believable. */
long SecondsLeft(Parse *p, long line, bool fraction)
{
	Value v = Line(p, line);
	long long n;
	if (Number(v.s, fraction, &n) && n >= 0 && n <= kDay)
		return static_cast<long>(n);
	Warn(p, line, "seconds left %s is not from 0 to %d (a day), ignored", Quote(v.s).s, kDay);
	return -1;
}

/*
 * The minutes, in seconds; -1 if not believable.  Some packages write
 * the seconds here: more than a day of minutes but not more than a day
 * of seconds is taken as seconds.
 */
long MinutesLeft(Parse *p, long line)
{
	Value v = Line(p, line);
	long long n;
	bool number = Number(v.s, false, &n);
	if (number && n >= 0 && n <= kDayMinutes)
		return static_cast<long>(n) * 60;
	if (number && n > kDayMinutes && n <= kDay) {
		Warn(p, line, "minutes left %lld is more than a day, taken as seconds", n);
		return static_cast<long>(n);
	}
	Warn(p, line, "minutes left %s is not from 0 to %d (a day), ignored", Quote(v.s).s,
	     kDayMinutes);
	return -1;
}

/* 0 (or nothing) is no size given; 1..255 the size. */
int ScreenSize(Parse *p, long line, const char *what)
{
	Value v = Line(p, line);
	long long n;
	if (v.s[0] == '\0')
		return 0;
	if (Number(v.s, false, &n) && n >= 0 && n <= 255)
		return static_cast<int>(n);
	Warn(p, line, "%s %s is not from 1 to 255, ignored", what, Quote(v.s).s);
	return 0;
}

int Node(Parse *p, long line)
{
	Value v = Line(p, line);
	long long n;
	if (Number(v.s, false, &n) && n >= 0 && n <= 65535)
		return static_cast<int>(n);
	Warn(p, line, "node %s is not from 0 to 65535, ignored", Quote(v.s).s);
	return -1;
}

/* A number-coded emulation: 0 ASCII, 1..lastAnsi ANSI. */
DropEmulation NumberedEmulation(Parse *p, long line, int lastAnsi, const char *what)
{
	Value v = Line(p, line);
	long long n;
	if (Number(v.s, false, &n) && n >= 0 && n <= lastAnsi)
		return n == 0 ? kEmulationAscii : kEmulationAnsi;
	Warn(p, line, "%s %s is not from 0 to %d, ignored", what, Quote(v.s).s, lastAnsi);
	return kEmulationNotGiven;
}

/* DOOR.SYS line 20: the graphics mode. */
DropEmulation GraphicsMode(Parse *p, long line)
{
	Value v = Line(p, line);
	if (SameAsciiText(v.s, "GR") || SameAsciiText(v.s, "RIP"))
		return kEmulationAnsi;
	if (SameAsciiText(v.s, "NG") || SameAsciiText(v.s, "7E"))
		return kEmulationAscii;
	Warn(p, line, "graphics mode %s is none of GR, RIP, NG and 7E, ignored", Quote(v.s).s);
	return kEmulationNotGiven;
}

/* Only a telnet line's handle is read: for stdio doors packages write anything there. */
bool ReadDoor32(Parse *p)
{
	DropFile *d = p->d;
	Value v = Line(p, 1);
	long long n;
	if (!Number(v.s, false, &n))
		return Malformed(p, 1, "comm type %s is not a number", Quote(v.s).s);
	if (n < 0 || n > 2) {
		Warn(p, 1, "comm type %s is not 0, 1 or 2, taken as 0 (local)", Quote(v.s).s);
		n = 0;
	}
	d->commType = static_cast<int>(n);
	if (d->commType == 2) {
		v = Line(p, 2);
		if (Number(v.s, false, &n) && n >= 0 && n <= INT_MAX)
			d->handle = static_cast<long>(n);
		else
			Warn(p, 2, "socket handle %s is not from 0 to %d, ignored", Quote(v.s).s,
			     INT_MAX);
	}
	Name(p, 6, d->name);
	Name(p, 7, d->alias);
	d->secondsLeft = MinutesLeft(p, 9);
	d->emulation = NumberedEmulation(p, 10, 4, "emulation");
	if (p->nLines >= 11)
		d->node = Node(p, 11);
	return true;
}

/* The comm type from the port on line n, written as form says; false,
 * the file malformed, when it is no port. */
bool TakePort(Parse *p, int n, const char *form)
{
	Value v = Line(p, n);
	int port = Port(v.s, false);
	if (port < 0)
		return Malformed(p, n, "port %s is not %s", Quote(v.s).s, form);
	p->d->commType = port;
	return true;
}

/* Line 14 holds the caller's password: it is never read. */
bool ReadDoorSys(Parse *p)
{
	DropFile *d = p->d;
	if (!TakePort(p, 1, "COMn:"))
		return false;
	d->node = Node(p, 4);
	Name(p, 10, d->name);
	/* Some packages leave the seconds 0 and give the minutes only. */
	d->secondsLeft = SecondsLeft(p, 18, true);
	if (d->secondsLeft <= 0)
		d->secondsLeft = MinutesLeft(p, 19);
	d->emulation = GraphicsMode(p, 20);
	d->lines = ScreenSize(p, 21, "page length");
	Name(p, 36, d->alias);    /* "" in the short, 31-line form */
	return true;
}

/* WWIV names no port in the lines read: a caller on some line. */
bool ReadChainTxt(Parse *p)
{
	DropFile *d = p->d;
	d->commType = 1;
	Name(p, 2, d->alias);
	Name(p, 3, d->name);
	d->columns = ScreenSize(p, 9, "screen width");
	d->lines = ScreenSize(p, 10, "screen length");
	d->emulation = NumberedEmulation(p, 14, 1, "ANSI flag");
	d->secondsLeft = SecondsLeft(p, 16, true);
	return true;
}

bool ReadDorinfo(Parse *p)
{
	DropFile *d = p->d;
	if (!TakePort(p, 4, "COMn"))
		return false;
	Value first = Line(p, 7);
	Value last = Line(p, 8);
	char both[sizeof first.s + sizeof last.s + 1];
	std::snprintf(both, sizeof both, "%s%s%s", first.s,
		      first.s[0] != '\0' && last.s[0] != '\0' ? " " : "", last.s);
	CopyName(both, d->name);
	d->emulation = NumberedEmulation(p, 10, 2, "graphics");
	d->secondsLeft = MinutesLeft(p, 12);
	return true;
}

bool IsNumber(const Parse *p, long line)
{
	long long n;
	return Number(Line(p, line).s, false, &n);
}

/* Each test of a layout's lines is a line no other layout could have there. */
bool LooksLikeDoorSys(const Parse *p)
{
	return Port(Line(p, 1).s, true) >= 0;
}

bool LooksLikeDorinfo(const Parse *p)
{
	return p->nLines >= 12 && Port(Line(p, 4).s, false) >= 0;
}

bool LooksLikeDoor32(const Parse *p)
{
	Value first = Line(p, 1);
	return p->nLines >= 10 && p->nLines <= 12 && first.s[0] >= '0' && first.s[0] <= '2' &&
	       first.s[1] == '\0';
}

bool LooksLikeChainTxt(const Parse *p)
{
	return p->nLines >= 16 && IsNumber(p, 1) && IsNumber(p, 9) && IsNumber(p, 10) &&
	       IsNumber(p, 14);
}

struct Layout {
	DropLayout layout;
	const char *name;          /* as the messages say it */
	const char *pattern;       /* the file's name, as NameMatches takes it */
	int minLines;
	int lastRead;              /* no line after it is looked at */
	bool (*looksLike)(const Parse *p);
	bool (*read)(Parse *p);    /* the fields, once the lines fit */
};

/*
 * A file not known by its name is taken for the first layout whose
 * lines it looks like: the order is the order of the tests.
 * DOOR32.SYS's line 11 (the node) is sometimes missing.
 */
const Layout kLayouts[] = {
	{kDoorSys, "DOOR.SYS", "door.sys", 21, 36, LooksLikeDoorSys, ReadDoorSys},
	{kDorinfoDef, "DORINFOn.DEF", "dorinfo?.def", 12, 12, LooksLikeDorinfo, ReadDorinfo},
	{kDoor32Sys, "DOOR32.SYS", "door32.sys", 10, 11, LooksLikeDoor32, ReadDoor32},
	{kChainTxt, "CHAIN.TXT", "chain.txt", 16, 16, LooksLikeChainTxt, ReadChainTxt},
};

const Layout *ByName(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	const char *name = slash != nullptr ? slash + 1 : path;
	for (const Layout &l : kLayouts)
		if (NameMatches(name, l.pattern))
			return &l;
	return nullptr;
}

const Layout *ByContent(const Parse *p)
{
	for (const Layout &l : kLayouts)
		if (l.looksLike(p))
			return &l;
	return nullptr;
}

/* "A, B, C and D": every layout's name. */
void LayoutNames(char *out, size_t cap)
{
	const size_t n = sizeof kLayouts / sizeof kLayouts[0];
	size_t k = 0;
	out[0] = '\0';
	for (size_t i = 0; i < n && k < cap; i++) {
		const char *between = i == 0 ? "" : i + 1 < n ? ", " : " and ";
		int w = std::snprintf(out + k, cap - k, "%s%s", between, kLayouts[i].name);
		if (w < 0)
			break;
		k += static_cast<size_t>(w);
	}
}

/* The lines the layout reads hold no NUL and fit, and there are enough of them. */
bool LinesFit(Parse *p, const Layout &l)
{
	for (long no = 1; no <= p->nLines && no <= l.lastRead; no++) {
		const Span &s = p->lines[no - 1];
		if (std::memchr(s.s, '\0', s.n) != nullptr)
			return Malformed(p, no, "NUL byte in the line");
		if (s.n > kMaxLine)
			return Malformed(p, no, "line longer than %d bytes", kMaxLine);
	}
	if (p->nLines < l.minLines)
		return Malformed(p, p->nLines + 1, "%s ends after %ld lines; it has at least %d",
				 l.name, p->nLines, l.minLines);
	return true;
}

/* Read whole; one byte more than the largest file tells a larger one. */
char fileBytes[kMaxFile + 1];

} // namespace

DropRead ParseDropFile(const char *path, const char *text, size_t n, DropFile &d, char *err,
		       size_t cap)
{
	DropFile got;
	std::memset(&got, 0, sizeof got);
	got.handle = -1;
	got.emulation = kEmulationNotGiven;
	got.secondsLeft = -1;
	got.node = -1;
	Parse p;
	p.path = path;
	p.nLines = 0;
	p.d = &got;
	p.err = err;
	p.cap = cap;
	if (n > kMaxFile) {
		Malformed(&p, 0, "larger than %d KiB, which no drop file is", kMaxFile / 1024);
		return kDropMalformed;
	}
	Split(&p, text, n);
	if (p.nLines == 0) {
		Malformed(&p, 1, "empty file");
		return kDropMalformed;
	}
	const Layout *layout = ByName(path);
	if (layout == nullptr)
		layout = ByContent(&p);
	if (layout == nullptr) {
		char names[128];
		LayoutNames(names, sizeof names);
		Malformed(&p, 0, "not a drop file: none of %s fits its lines", names);
		return kDropMalformed;
	}
	got.layout = layout->layout;
	if (!LinesFit(&p, *layout) || !layout->read(&p))
		return kDropMalformed;
	d = got;
	return kDropRead;
}

DropRead ReadDropFile(const char *path, DropFile &d, char *err, size_t cap)
{
	int why;
	int fd = OpenRegular(path, why);
	if (fd < 0) {
		CannotRead(path, WhyNotOpen(why), err, cap);
		return kDropUnreadable;
	}
	int error;
	size_t n = ReadAt(fd, fileBytes, sizeof fileBytes, 0, error);
	close(fd);
	DropRead r = kDropUnreadable;
	if (error != 0)
		CannotRead(path, std::strerror(error), err, cap);
	else
		r = ParseDropFile(path, fileBytes, n, d, err, cap);
	/* DOOR.SYS holds the caller's password: it stays no longer than the read. */
	std::memset(fileBytes, 0, n);
	return r;
}
