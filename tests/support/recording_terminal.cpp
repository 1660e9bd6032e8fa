/* The recording terminal of recording_terminal.h. */
#include "recording_terminal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogue.h"
#include "file.h"
#include "record.h"
#include "edition.h"
#include "terminal.h"
#include "zelga.h"

/* The console's services tell a read error under the program's name. */
extern const char kProgram[] = "zelga";

namespace {

struct Ended {
	int status;
};

Listed *run;
const Script *script;
size_t nextKey;

void Record(const char *s, size_t n)
{
	run->screen.append(s, n);
	run->trace.append(s, n);
}

/* The next key of the script, or the end of the run when none is left. */
char TakeKey()
{
	if (nextKey >= script->keys.size())
		throw Ended{-1};
	char c = script->keys[nextKey++];
	if (script->onKey)
		script->onKey(static_cast<int>(nextKey));
	FileForgetAll();
	return c;
}

} // namespace

__attribute__((format(printf, 1, 2))) void PutText(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char buf[4096];
	int n = vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	Record(buf, static_cast<size_t>(n));
}

void PutChar(char c)
{
	Record(&c, 1);
}

/* Step by step, as the plug-in prints it: the calls are what is recorded. */
void PutCallLine(const Historia &h)
{
	PutLineInParts(h);
}

void ClearScreen()
{
	run->trace += "{cls}";
}

void SetColor(unsigned char color)
{
	run->trace += "{colour " + std::to_string(color) + "}";
}

void WaitKey()
{
	run->waits++;
	run->trace += "{wait}";
	TakeKey();
}

char ChooseKey(const char *set)
{
	run->prompts++;
	run->trace += "{choose}";
	for (;;) {
		char c = TakeKey();
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
		if (c != 0 && std::strchr(set, c))
			return c;
	}
}

void EndRun(ExitStatus status)
{
	throw Ended{status};
}

uint16_t PageLimit()
{
	return script->pageLimit;
}

uint16_t LineRows(size_t columns)
{
	if (script->width == 0 || columns <= script->width)
		return 1;
	return static_cast<uint16_t>((columns + script->width - 1) / script->width);
}

void CannotOpen(const char *)
{
	run->opened = false;
	throw Ended{1};
}

void IgnoredOption(const char *) {}

void ListingEnded(const char *)
{
	run->cut = bCutByDefaultDays;
}

Listed RunListing(const std::vector<std::string> &args, const Script &s)
{
	/* The built-in texts: no texts file of whoever runs the tests. */
	static const int noTextsFile = setenv("XDG_CONFIG_HOME", "/nonexistent/zelga-tests", 1);
	(void)noTextsFile;
	Listed r;
	r.opened = true;
	run = &r;
	script = &s;
	nextKey = 0;
	std::memset(&mahis, 0, sizeof mahis);
	nLinea = 0;
	bPaging = 1;
	bCutByDefaultDays = false;

	std::vector<std::string> copy = {"zelga"};
	copy.insert(copy.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : copy)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	try {
		zelga::main(static_cast<int>(copy.size()), argv.data());
	} catch (const Ended &e) {
		r.status = e.status;
	}
	return r;
}

std::string Capture(const std::function<void()> &f)
{
	Listed r;
	Script s;
	run = &r;
	script = &s;
	nextKey = 0;
	f();
	return r.screen;
}
