/*
 * pexhost: a stand-in BBS host that loads a plug-in and runs it for the
 * caller on this terminal (or on the standard input and output a BBS
 * door gets).
 *
 *   pexhost [--lines N] [--texts FILE] [--color auto|always|never] PLUGIN [ARG...]
 *   pexhost --help | -h | --version | -V
 *
 * The plug-in is entered with argv = PLUGIN, ARG...  Exit status: the
 * plug-in's return value from 0 to 125; else 1 when output fails or the
 * plug-in returned another value, 64 wrong usage,
 * 65 a malformed texts file, 66 a plug-in or texts file that cannot be
 * loaded or read (or a file that is no plug-in), 70 the plug-in called a
 * host function that is not provided, 129 the caller hung up (input
 * ended) during a key wait, 128+n when signal n ended the session.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "functions.h"
#include "plugin.h"
#include "program.h"
#include "screen.h"
#include "sdk.h"
#include "session.h"
#include "signals.h"
#include "texts.h"

extern const char kProgram[] = "pexhost";

namespace {

const char kUsageLine[] =
	"usage: pexhost [--lines N] [--texts FILE] [--color auto|always|never] PLUGIN [ARG...]";

const char kHelp[] =
	"usage: pexhost [--lines N] [--texts FILE] [--color auto|always|never] PLUGIN [ARG...]\n"
	"       pexhost --help | --version\n"
	"\n"
	"Loads the plug-in PLUGIN and enters it with PLUGIN ARG... for the caller\n"
	"on this terminal.  A PLUGIN without a slash is looked for as NAME, then\n"
	"NAME.pex, in the plug-in directory (../lib/zelga from the directory\n"
	"pexhost is in: /usr/lib/zelga for /usr/bin/pexhost), then in the\n"
	"current directory.\n"
	"\n"
	"  --lines N      the caller's screen length, 0 to 65535 (default: the\n"
	"                 terminal's rows, else 24; 0 turns paging off)\n"
	"  --texts FILE   the texts file (default: the plug-in's path with the\n"
	"                 extension .ini, if there is one)\n"
	"  --color WHEN   always, never, or auto (the default): when standard\n"
	"                 output is a terminal and NO_COLOR is unset or empty\n"
	"\n"
	"The texts file: [SECTION] lines and KEY = VALUE lines; a value in double\n"
	"quotes keeps its spaces; escapes \\n \\t \\\\ \\\" \\xNN; lines starting with\n"
	"; or # are comments; sections and keys match in either case; the later\n"
	"of two equal keys counts.  The Zelga plug-in reads MSG1, MSG2 and MSG4\n"
	"to MSG8 of [ZELGA].\n"
	"\n"
	"Exit status: the plug-in's return value, 0 to 125; 1 output failed, or\n"
	"it returned another value; 64 wrong usage; 65 a malformed texts file;\n"
	"66 a file that cannot be read or loaded, or is no plug-in; 70 a host\n"
	"function not provided; 129 the caller hung up; 128+n ended by signal n.\n";

const char kVersion[] = "pexhost " ZELGA_VERSION "\n";

unsigned char hostRecord[kHostRecordSize];
void *hostData[4] = {hostRecord, nullptr, nullptr, nullptr};
HostFunction table[kHostFunctions];

struct Options {
	long lines = -1;            /* -1: from the terminal */
	const char *texts = nullptr;
	const char *color = "auto";
	int first = 0;              /* argv index of PLUGIN */
};

[[noreturn]] void Usage(const char *what, const char *arg)
{
	Say({what, arg});
	EndSession(kUsage, {kUsageLine});
}

void SetScreenLength(unsigned lines)
{
	hostRecord[kScreenLengthAt] = static_cast<unsigned char>(lines & 0xff);
	hostRecord[kScreenLengthAt + 1] = static_cast<unsigned char>(lines >> 8 & 0xff);
}

/* The terminal's rows; 24 when standard output is none or does not say. */
unsigned TerminalRows()
{
	struct winsize ws;
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
		return ws.ws_row;
	return 24;
}

void OnResize(int)
{
	int saved = errno;
	SetScreenLength(TerminalRows());
	errno = saved;
}

void FollowTerminal()
{
	SetScreenLength(TerminalRows());
	CatchSignal(SIGWINCH, OnResize);
}

long ScreenLines(const char *s)
{
	char *end;
	long n = std::strtol(s, &end, 10);
	if (!(*s >= '0' && *s <= '9') || *end || n > 65535)
		Usage("--lines wants a number from 0 to 65535, not ", s);
	return n;
}

/* "--name VALUE" or "--name=VALUE"; null when arg is not that option. */
const char *Value(int argc, char **argv, int &i, const char *name)
{
	bool missing;
	const char *v = LongOptionValue(argc, argv, i, name, missing);
	if (missing)
		Usage(name, " wants a value");
	return v;
}

Options ReadOptions(int argc, char **argv)
{
	Options o;
	int i = 1;
	for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		const char *v;
		if (std::strcmp(argv[i], "--") == 0) {
			i++;
			break;
		} else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
			TellAndExit(kHelp);
		} else if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
			TellAndExit(kVersion);
		} else if ((v = Value(argc, argv, i, "--lines"))) {
			o.lines = ScreenLines(v);
		} else if ((v = Value(argc, argv, i, "--texts"))) {
			o.texts = v;
		} else if ((v = Value(argc, argv, i, "--color"))) {
			if (std::strcmp(v, "auto") && std::strcmp(v, "always") && std::strcmp(v, "never"))
				Usage("--color wants auto, always or never, not ", v);
			o.color = v;
		} else {
			Usage("unknown option ", argv[i]);
		}
	}
	if (i >= argc)
		Usage("no plug-in named", "");
	o.first = i;
	return o;
}

bool ColorOn(const char *when)
{
	if (std::strcmp(when, "always") == 0)
		return true;
	if (std::strcmp(when, "never") == 0)
		return false;
	const char *no = std::getenv("NO_COLOR");
	return isatty(STDOUT_FILENO) && !(no && *no);
}

/* The plug-in's path with .ini for its extension; false if too long. */
bool BesideIni(const char *plugin, char *path, size_t cap)
{
	size_t n = std::strlen(plugin);
	const char *base = std::strrchr(plugin, '/');
	const char *dot = std::strrchr(base ? base : plugin, '.');
	if (dot && dot != (base ? base + 1 : plugin))
		n = static_cast<size_t>(dot - plugin);
	if (n + sizeof ".ini" > cap)
		return false;
	std::memcpy(path, plugin, n);
	std::memcpy(path + n, ".ini", sizeof ".ini");
	return true;
}

bool Exists(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0;
}

/* Reads the texts; false when there was no texts file to read. */
bool ReadTextsFile(const Options &o, const char *plugin)
{
	char err[512];
	char beside[4096] = "";
	TextsRead read = kTextsRead;
	if (o.texts)
		read = ReadTexts(o.texts, false, err, sizeof err);
	else if (BesideIni(plugin, beside, sizeof beside))
		read = ReadTexts(beside, true, err, sizeof err);
	if (read == kTextsUnreadable)
		EndSession(kCannotLoad, {err});
	if (read == kTextsMalformed)
		EndSession(kBadTexts, {err});
	return o.texts || (*beside && Exists(beside));
}

/* Whether snprintf's text of length n fitted in cap bytes. */
bool Fits(int n, size_t cap)
{
	return n >= 0 && static_cast<size_t>(n) < cap;
}

/* The installed plug-ins: ../lib/zelga from where this program is. */
bool PluginDir(char *dir, size_t cap)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		return false;
	self[n] = 0;
	char *slash = std::strrchr(self, '/');
	if (!slash)
		return false;
	*slash = 0;
	return Fits(std::snprintf(dir, cap, "%s/../lib/zelga", self), cap);
}

bool IsFile(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/*
 * Where the plug-in named is.  A path is taken as it is.  A bare name is
 * looked for as NAME and NAME.pex in the plug-in directory, then in the
 * current directory, and never by the loader's search of the library
 * path; found nowhere, the session ends saying where it looked.
 */
const char *FindPlugin(const char *plugin, char *path, size_t cap)
{
	if (std::strchr(plugin, '/'))
		return plugin;
	char installed[4096];
	const char *dirs[] = {PluginDir(installed, sizeof installed) ? installed : nullptr, "."};
	for (const char *dir : dirs)
		for (const char *ext : {"", ".pex"})
			if (dir && Fits(std::snprintf(path, cap, "%s/%s%s", dir, plugin, ext), cap) &&
			    IsFile(path))
				return path;
	if (dirs[0])
		EndSession(kCannotLoad, {"cannot find ", plugin, ": looked for ", plugin, " and ",
					 plugin, ".pex in ", dirs[0], " and in the current directory"});
	EndSession(kCannotLoad, {"cannot find ", plugin, ": looked for ", plugin, " and ", plugin,
				 ".pex in the current directory"});
}

/* Loads the plug-in at name, which the user called plugin. */
PexEntry *LoadPlugin(const char *name, const char *plugin)
{
	char reason[128];
	PluginCheck check = CheckPlugin(name, reason, sizeof reason);
	if (check == kUnreadable)
		EndSession(kCannotLoad, {"cannot load ", plugin, ": ", reason});
	if (check == kNoPlugin)
		EndSession(kCannotLoad, {plugin, " is not a plug-in: ", reason});
	void *so = dlopen(name, RTLD_NOW | RTLD_LOCAL);
	if (!so) {
		/* dlerror() names the file itself first. */
		const char *why = dlerror();
		size_t n = std::strlen(name);
		if (std::strncmp(why, name, n) == 0 && std::strncmp(why + n, ": ", 2) == 0)
			why += n + 2;
		EndSession(kCannotLoad, {"cannot load ", plugin, ": ", why});
	}
	void *entry = dlsym(so, PEX_ENTRY_NAME);
	if (!entry)
		EndSession(kCannotLoad, {plugin, " is not a plug-in: it has no " PEX_ENTRY_NAME " entry"});
	return reinterpret_cast<PexEntry *>(entry);
}

} // namespace

int main(int argc, char **argv)
{
	HoldStandardDescriptors();
	Options o = ReadOptions(argc, argv);
	char found[4096];
	const char *plugin = FindPlugin(argv[o.first], found, sizeof found);
	bool texts = ReadTextsFile(o, plugin);
	PexEntry *entry = LoadPlugin(plugin, argv[o.first]);
	/* Said once, for the sysop: the caller sees the texts empty. */
	if (!texts)
		Say({"no texts file beside ", plugin, ": the plug-in's texts are empty"});

	if (o.lines >= 0)
		SetScreenLength(static_cast<unsigned>(o.lines));
	else
		FollowTerminal();
	ScreenStart(ColorOn(o.color));
	FillTable(table);
	TtyStart();

	int status = entry(table, hostData, argc - o.first, argv + o.first);
	/* The exit status would cut a value to 8 bits, and from 126 up it
	 * reads as the shell's or a signal's (129 as the caller hanging up):
	 * a value it cannot carry as it is, is told instead. */
	if (status < 0 || status > 125) {
		char line[64];
		std::snprintf(line, sizeof line, "the plug-in returned %d", status);
		EndSession(kReturnNotCarried, {line});
	}
	EndSession(status);
}
