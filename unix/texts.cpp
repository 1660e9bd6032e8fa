/*
 * Reading the texts file.  The whole file is parsed into
 * a spare table, and only a file read to its end without a fault takes
 * the place of the texts GetText serves, so a bad file never leaves half
 * of itself behind.  Everything lives in fixed static tables; the limits
 * are far beyond what the plug-in asks for, and a file past them is
 * refused with the line that broke them rather than cut short quietly.
 */
#include "texts.h"

#include "ascii.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum {
	kNameCap = 32,      /* a section or key name with its NUL */
	kTextCap = 1024,    /* a text with its NUL */
	kMaxTexts = 256,    /* in all sections together */
	kMaxLine = 4095,    /* bytes before the LF, a CR before it not counted */
};

struct Text {
	char section[kNameCap];
	char key[kNameCap];
	char value[kTextCap];
	long lineNo;   /* where the file set it, for a setting's error */
};

struct Table {
	Text texts[kMaxTexts];
	int n;
};

Table tables[2];
int live;                       /* the table GetText serves */

char line[kMaxLine + 1];        /* room for a CR */
char chunk[8192];
char scratch[kTextCap];         /* a value being decoded */

/* One read of one file. */
struct Parse {
	const char *path;
	char *err;
	size_t cap;
	long lineNo;
	Table *into;
	char section[kNameCap];     /* empty before the first [NAME] */
};

/* How the read under way failed, when it has. */
TextsRead failure;

bool Malformed(Parse *p, const char *why)
{
	std::snprintf(p->err, p->cap, "%s:%ld: %s", p->path, p->lineNo, why);
	failure = kTextsMalformed;
	return false;
}

bool Unreadable(const char *path, const char *why, char *err, size_t cap)
{
	failure = kTextsUnreadable;
	return CannotRead(path, why, err, cap);
}

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

const char *SkipBlanks(const char *s, const char *end)
{
	while (s < end && IsBlank(*s))
		s++;
	return s;
}

const char *TrimEnd(const char *s, const char *end)
{
	while (end > s && IsBlank(end[-1]))
		end--;
	return end;
}


bool CopyName(Parse *p, const char *s, const char *end, char *out)
{
	size_t n = static_cast<size_t>(end - s);
	if (n >= kNameCap)
		return Malformed(p, "name too long");
	std::memcpy(out, s, n);
	out[n] = '\0';
	return true;
}

/* The byte an escape stands for, *s just past its backslash; -1 if bad. */
int Escape(Parse *p, const char **s, const char *end)
{
	char c = *(*s)++;
	switch (c) {
	case 'n':
		return '\n';
	case 't':
		return '\t';
	case '\\':
	case '"':
		return c;
	case 'x':
		break;
	default:
		Malformed(p, "unknown escape (there are \\n \\t \\\\ \\\" and \\xNN)");
		return -1;
	}
	int hi = end - *s >= 2 ? HexDigit((*s)[0]) : -1;
	int lo = hi >= 0 ? HexDigit((*s)[1]) : -1;
	if (lo < 0) {
		Malformed(p, "\\x needs two hex digits");
		return -1;
	}
	*s += 2;
	if (hi == 0 && lo == 0) {
		Malformed(p, "\\x00: a text cannot hold a NUL");
		return -1;
	}
	return hi * 16 + lo;
}

/*
 * Decodes the value from s to end into scratch; a quoted one stops at
 * its closing quote.  Returns where it stopped, or nullptr if it is bad.
 */
const char *Decode(Parse *p, const char *s, const char *end, bool quoted)
{
	size_t n = 0;
	while (s < end && !(quoted && *s == '"')) {
		int c = static_cast<unsigned char>(*s++);
		if (c == '\\') {
			if (s == end) {
				Malformed(p, "lone backslash at the end of the line");
				return nullptr;
			}
			if ((c = Escape(p, &s, end)) < 0)
				return nullptr;
		}
		if (n == kTextCap - 1) {
			Malformed(p, "text too long");
			return nullptr;
		}
		scratch[n++] = static_cast<char>(c);
	}
	if (quoted && s == end) {
		Malformed(p, "missing closing quote");
		return nullptr;
	}
	scratch[n] = '\0';
	return s;
}

/* s to end is what follows the '=', blanks trimmed from the end. */
bool Value(Parse *p, const char *s, const char *end)
{
	s = SkipBlanks(s, end);
	if (s == end || *s != '"')
		return Decode(p, s, end, false) != nullptr;
	if ((s = Decode(p, s + 1, end, true)) == nullptr)
		return false;
	s = SkipBlanks(s + 1, end);
	if (s < end && *s != ';' && *s != '#')
		return Malformed(p, "text after the closing quote");
	return true;
}

/* The key's place in the table: the one it had, or a new one. */
Text *Slot(Parse *p, const char *key)
{
	Table *t = p->into;
	for (int i = 0; i < t->n; i++)
		if (SameAsciiText(t->texts[i].section, p->section) &&
		    SameAsciiText(t->texts[i].key, key))
			return &t->texts[i];
	if (t->n == kMaxTexts) {
		Malformed(p, "too many texts");
		return nullptr;
	}
	Text *x = &t->texts[t->n++];
	std::strcpy(x->section, p->section);
	std::strcpy(x->key, key);
	return x;
}

bool Section(Parse *p, const char *s, const char *end)
{
	const char *close = static_cast<const char *>(
		std::memchr(s, ']', static_cast<size_t>(end - s)));
	if (close == nullptr)
		return Malformed(p, "missing ] after the section name");
	if (close + 1 != end)
		return Malformed(p, "text after the ] of a section");
	s = SkipBlanks(s, close);
	close = TrimEnd(s, close);
	if (s == close)
		return Malformed(p, "empty section name");
	return CopyName(p, s, close, p->section);
}

bool Assignment(Parse *p, const char *s, const char *end)
{
	const char *eq = static_cast<const char *>(
		std::memchr(s, '=', static_cast<size_t>(end - s)));
	if (eq == nullptr)
		return Malformed(p, "neither KEY=VALUE, [SECTION] nor a comment");
	char key[kNameCap];
	const char *keyEnd = TrimEnd(s, eq);
	if (s == keyEnd)
		return Malformed(p, "empty key");
	if (!CopyName(p, s, keyEnd, key))
		return false;
	if (p->section[0] == '\0')
		return Malformed(p, "key outside a section");
	if (!Value(p, eq + 1, end))
		return false;
	Text *x = Slot(p, key);
	if (x == nullptr)
		return false;
	std::strcpy(x->value, scratch);
	x->lineNo = p->lineNo;
	return true;
}

/* One whole line, its LF gone, len bytes in line[]. */
bool Line(Parse *p, size_t len)
{
	if (len > 0 && line[len - 1] == '\r')
		len--;
	if (len > kMaxLine)
		return Malformed(p, "line too long");
	if (std::memchr(line, '\0', len) != nullptr)
		return Malformed(p, "NUL byte in line");
	const char *end = line + len;
	const char *s = SkipBlanks(line, end);
	end = TrimEnd(s, end);
	if (s == end || *s == ';' || *s == '#')
		return true;
	if (*s == '[')
		return Section(p, s + 1, end);
	return Assignment(p, s, end);
}

/* n bytes more of the texts, after the len bytes of a line begun in line[]. */
bool Feed(Parse *p, const char *bytes, size_t n, size_t &len)
{
	for (size_t i = 0; i < n; i++) {
		if (bytes[i] == '\n') {
			if (!Line(p, len))
				return false;
			len = 0;
			p->lineNo++;
		} else if (len == sizeof line) {
			return Malformed(p, "line too long");
		} else {
			line[len++] = bytes[i];
		}
	}
	return true;
}

bool ReadLines(Parse *p, int fd)
{
	size_t len = 0;
	int64_t off = 0;
	for (;;) {
		int error;
		size_t got = ReadAt(fd, chunk, sizeof chunk, off, error);
		size_t i = 0;
		/* Editors on other systems start a UTF-8 file with a byte-order mark. */
		if (off == 0 && got >= 3 && std::memcmp(chunk, "\xef\xbb\xbf", 3) == 0)
			i = 3;
		if (!Feed(p, chunk + i, got - i, len))
			return false;
		if (error != 0)
			return Unreadable(p->path, std::strerror(error), p->err, p->cap);
		/* Short of the chunk, and no error: the file has ended. */
		if (got < sizeof chunk)
			break;
		off += static_cast<int64_t>(got);
	}
	return len == 0 || Line(p, len);
}

/*
 * Whether an open that failed with err found no file at path: nothing
 * there, a file where a directory of the path should be, or a directory
 * on the way that the user cannot search (an unreadable home, say), which
 * hides whatever may be past it.  A file that is there and cannot be read
 * is no such thing: stat still reaches it.
 */
bool NoFileThere(const char *path, int err)
{
	if (err == ENOENT || err == ENOTDIR)
		return true;
	if (err != EACCES && err != EPERM)
		return false;
	struct stat st;
	return stat(path, &st) != 0 && (errno == EACCES || errno == ENOENT || errno == ENOTDIR);
}

} // namespace

TextsRead ReadTexts(const char *path, bool mayBeMissing, char *err, size_t cap)
{
	Parse p = {path, err, cap, 1, &tables[1 - live], ""};
	p.into->n = 0;
	int why;
	int fd = OpenRegular(path, why);
	if (fd < 0 && mayBeMissing && NoFileThere(path, why)) {
		live = 1 - live;
		return kTextsMissing;
	}
	if (fd < 0) {
		Unreadable(path, WhyNotOpen(why), err, cap);
		return failure;
	}
	bool ok = ReadLines(&p, fd);
	close(fd);
	if (!ok)
		return failure;
	live = 1 - live;
	return kTextsRead;
}

TextsRead ReadTextsFrom(const char *name, const char *bytes, size_t n, char *err, size_t cap)
{
	Parse p = {name, err, cap, 1, &tables[1 - live], ""};
	p.into->n = 0;
	if (n >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0) {
		bytes += 3;
		n -= 3;
	}
	size_t len = 0;
	if (!Feed(&p, bytes, n, len) || (len != 0 && !Line(&p, len)))
		return failure;
	live = 1 - live;
	return kTextsRead;
}

namespace {

const Text *Find(const char *section, const char *key)
{
	const Table *t = &tables[live];
	for (int i = 0; i < t->n; i++)
		if (SameAsciiText(t->texts[i].section, section) && SameAsciiText(t->texts[i].key, key))
			return &t->texts[i];
	return nullptr;
}

} // namespace

bool HasText(const char *section, const char *key)
{
	return Find(section, key) != nullptr;
}

long TextLine(const char *section, const char *key)
{
	const Text *x = Find(section, key);
	return x ? x->lineNo : 0;
}

void GetText(const char *section, const char *key, char *buf, size_t cap)
{
	if (cap == 0)
		return;
	const Text *x = Find(section, key);
	const char *text = x ? x->value : "";
	size_t n = std::strlen(text);
	if (n > cap - 1)
		n = cap - 1;
	std::memcpy(buf, text, n);
	buf[n] = '\0';
}
