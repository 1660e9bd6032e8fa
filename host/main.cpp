/*
 * pexhost: a stand-in BBS host that loads a plug-in and runs it for the
 * caller on this terminal (or on the standard input and output a BBS
 * door gets).
 *
 *   pexhost [OPTION...] PLUGIN [ARG...]   (the options: kHelp below)
 *   pexhost --help | -h | --version | -V
 *
 * The plug-in is entered with argv = PLUGIN, ARG...  Exit status: the
 * plug-in's return value from 0 to 125; else 1 when output fails or the
 * plug-in returned another value, 64 wrong usage,
 * 65 a malformed texts or drop file, 66 a plug-in, texts or drop file
 * that cannot be loaded or read (or a file that is no plug-in), 70 the
 * plug-in called a host function that is not provided, called exit or
 * let an exception out, 124 the caller's time was up or the caller idle
 * too long (also when the plug-in did not come back within 5 seconds
 * of that), 129 the caller hung up (input ended during a key wait; as a
 * door, also a line that broke under output), 128+n when signal n ended
 * the session.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builtin_texts.h"
#include "door.h"
#include "dropfile.h"
#include "functions.h"
#include "install_dirs.h"
#include "lines.h"
#include "plugin.h"
#include "program.h"
#include "screen.h"
#include "sdk.h"
#include "session.h"
#include "signals.h"
#include "telnet.h"
#include "texts.h"

extern const char kProgram[] = "pexhost";

namespace {

const char kUsageLine[] = "usage: pexhost [OPTION...] PLUGIN [ARG...] (pexhost --help: the options)";

const char kHelp[] =
	"usage: pexhost [OPTION...] PLUGIN [ARG...]\n"
	"       pexhost --help | --version\n"
	"\n"
	"Loads the plug-in PLUGIN and enters it with PLUGIN ARG... for the caller\n"
	"on this terminal.  A PLUGIN without a slash is looked for as NAME, then\n"
	"NAME.pex, in the plug-in directory (../lib/zelga from the directory\n"
	"pexhost is in: /usr/lib/zelga for /usr/bin/pexhost), then in the\n"
	"directory pexhost is in (a build tree's), then in the current directory.\n"
	"\n"
	"  --lines N      the caller's screen length, 0 to 65535 (default: the\n"
	"                 drop file's, else the terminal's rows, else $LINES,\n"
	"                 else 24; 0 turns paging off)\n"
	"  --texts FILE   the texts file (default: the plug-in's path with the\n"
	"                 extension .ini, else that name in the configuration\n"
	"                 directory, /etc/zelga for /usr/bin/pexhost; with\n"
	"                 neither, the built-in English texts)\n"
	"  --color WHEN   always, never, or auto (the default): as the drop file's\n"
	"                 emulation says, else when standard output is a terminal\n"
	"                 and NO_COLOR is unset or empty; an ASCII caller gets none\n"
	"\n"
	"As a door of a BBS:\n"
	"  --dropfile PATH      the caller's details: DOOR32.SYS, DOOR.SYS,\n"
	"                       CHAIN.TXT or DORINFOn.DEF\n"
	"  --socket FD          the caller's telnet socket, descriptor FD (else\n"
	"                       the drop file's, else standard input and output)\n"
	"  --time-left MINUTES  the caller's time left, 0 to 1440 (default: the\n"
	"                       drop file's, else no limit)\n"
	"  --idle SECONDS       give the caller back after SECONDS without a key\n"
	"                       at a wait, 0 for never (default 300 as a door,\n"
	"                       else never)\n"
	"\n"
	"The texts file: [SECTION] lines and KEY = VALUE lines; a value in double\n"
	"quotes keeps its spaces; escapes \\n \\t \\\\ \\\" \\xNN; lines starting with\n"
	"; or # are comments; sections and keys match in either case; the later\n"
	"of two equal keys counts.  The Zelga plug-in reads MSG1, MSG2 and MSG4\n"
	"to MSG8 of [ZELGA].\n"
	"\n"
	"Exit status: the plug-in's return value, 0 to 125; 1 output failed, or\n"
	"it returned another value; 64 wrong usage; 65 a malformed texts or drop\n"
	"file; 66 a file that cannot be read or loaded, or is no plug-in; 70 a\n"
	"host function not provided, or the plug-in called exit or let an\n"
	"exception out; 124 the caller's time was up or the caller idle (also\n"
	"when the plug-in did not return within 5 seconds of that); 129 the\n"
	"caller hung up; 128+n ended by signal n.\n";

const char kVersion[] = "pexhost " ZELGA_VERSION "\n";

void *hostData[4] = {hostRecord, nullptr, nullptr, nullptr};
HostFunction table[kHostFunctions];

struct Options {
	long lines = -1;            /* -1: from the terminal */
	const char *texts = nullptr;
	const char *color = "auto";
	const char *dropfile = nullptr;
	long socket = -1;
	long timeLeft = -1;         /* minutes; -1: the drop file's */
	long idle = -1;             /* seconds; -1: the default */
	int first = 0;              /* argv index of PLUGIN */
};

[[noreturn]] void Usage(const char *what, const char *arg)
{
	Say({what, arg});
	EndSession(kUsage, {kUsageLine});
}

/* A whole number from 0 to most for option name, or a usage error. */
long Number(const char *name, const char *s, long most)
{
	char *end;
	errno = 0;
	long n = std::strtol(s, &end, 10);
	if (!(*s >= '0' && *s <= '9') || *end || errno || n > most) {
		char range[64];
		std::snprintf(range, sizeof range, " wants a number from 0 to %ld, not ", most);
		Say({name, range, s});
		EndSession(kUsage, {kUsageLine});
	}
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
			WriteStdoutAndExit(kHelp);
		} else if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
			WriteStdoutAndExit(kVersion);
		} else if ((v = Value(argc, argv, i, "--lines"))) {
			o.lines = Number("--lines", v, 65535);
		} else if ((v = Value(argc, argv, i, "--dropfile"))) {
			o.dropfile = v;
		} else if ((v = Value(argc, argv, i, "--socket"))) {
			o.socket = Number("--socket", v, 65535);
		} else if ((v = Value(argc, argv, i, "--time-left"))) {
			o.timeLeft = Number("--time-left", v, 1440);
		} else if ((v = Value(argc, argv, i, "--idle"))) {
			o.idle = Number("--idle", v, 86400);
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

/* The drop file's emulation first: an ASCII terminal cannot show color. */
bool ColorOn(const char *when, DropEmulation emulation)
{
	if (emulation == kEmulationAscii)
		return false;
	if (emulation == kEmulationAnsi)
		return std::strcmp(when, "never") != 0;
	if (std::strcmp(when, "always") == 0)
		return true;
	if (std::strcmp(when, "never") == 0)
		return false;
	const char *no = std::getenv("NO_COLOR");
	return isatty(STDOUT_FILENO) && !(no && *no);
}

/* The plug-in's file name with .ini for its extension; false if too long. */
bool IniName(const char *plugin, char *name, size_t cap)
{
	const char *base = std::strrchr(plugin, '/');
	base = base ? base + 1 : plugin;
	const char *dot = std::strrchr(base, '.');
	size_t n = dot && dot != base ? static_cast<size_t>(dot - base) : std::strlen(base);
	return n + sizeof ".ini" <= cap && MakePath(name, cap, "%.*s.ini", static_cast<int>(n), base);
}

/*
 * Reads the texts: --texts's file, else the one beside the plug-in, else
 * the one of the same name in the system configuration directory, else
 * the built-in ones.  False when there was no file; looked then says
 * where it was looked for.
 */
bool ReadTextsFile(const Options &o, const char *plugin, char *looked, size_t cap)
{
	char err[512];
	TextsRead read = kTextsMissing;
	char name[512], beside[4096] = "", system[4096] = "";
	if (o.texts) {
		read = ReadTexts(o.texts, false, err, sizeof err);
	} else if (IniName(plugin, name, sizeof name)) {
		const char *slash = std::strrchr(plugin, '/');
		int dir = slash ? static_cast<int>(slash + 1 - plugin) : 0;
		if (MakePath(beside, sizeof beside, "%.*s%s", dir, plugin, name))
			read = ReadTexts(beside, true, err, sizeof err);
		if (read == kTextsMissing && SystemConfigFile(name, system, sizeof system))
			read = ReadTexts(system, true, err, sizeof err);
	}
	if (read == kTextsUnreadable)
		EndSession(kCannotLoad, {err});
	if (read == kTextsMalformed)
		EndSession(kBadTexts, {err});
	/* A caller is better served by English than by blank labels. */
	if (read == kTextsMissing &&
	    ReadTextsFrom("the built-in texts", kBuiltinTexts, sizeof kBuiltinTexts - 1, err,
			  sizeof err) != kTextsRead)
		EndSession(kBadTexts, {err});
	std::snprintf(looked, cap, "%s%s%s", beside, *beside && *system ? " or " : "", system);
	return read == kTextsRead;
}

/*
 * The installed plug-ins: ../lib/zelga from where this program is, said
 * without the "..".  The program's directory has its links resolved, so
 * its parent is the one a path through ".." would reach.
 */
bool PluginDir(char *dir, size_t cap)
{
	char prefix[4096];
	if (!ProgramDir(prefix, sizeof prefix))
		return false;
	*std::strrchr(prefix, '/') = '\0';   /* /usr/bin to /usr, /bin to "" */
	return MakePath(dir, cap, "%s/lib/zelga", prefix);
}

bool IsFile(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/*
 * Where the plug-in named is, and shown, how to show it.  A path is taken
 * as it is.  A bare name is looked for as NAME and NAME.pex in the
 * plug-in directory, in the directory this program is in (a build tree
 * has its plug-in beside it), then in the current directory, and never by
 * the loader's search of the library path; found nowhere, the session
 * ends saying where it looked.  One found in the current directory is
 * loaded as ./NAME, which dlopen takes for a path, and shown as NAME.
 */
const char *FindPlugin(const char *plugin, char *path, size_t cap, const char *&shown)
{
	shown = plugin;
	if (std::strchr(plugin, '/'))
		return plugin;
	char installed[4096], beside[4096];
	const char *dirs[] = {PluginDir(installed, sizeof installed) ? installed : nullptr,
			      ProgramDir(beside, sizeof beside) ? beside : nullptr, "."};
	for (const char *dir : dirs)
		for (const char *ext : {"", ".pex"})
			if (dir && MakePath(path, cap, "%s/%s%s", dir, plugin, ext) &&
			    IsFile(path)) {
				shown = dir == dirs[2] ? path + 2 : path;
				return path;
			}
	if (dirs[0] && dirs[1])
		EndSession(kCannotLoad, {"cannot find ", plugin, ": looked for ", plugin, " and ",
					 plugin, ".pex in ", dirs[0], ", in ", dirs[1],
					 " and in the current directory"});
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

/* The caller's details; the session ends saying why the file will not do. */
void ReadDrop(const char *path, DropFile &d)
{
	char err[512];
	DropRead read = ReadDropFile(path, d, err, sizeof err);
	if (read == kDropUnreadable)
		EndSession(kCannotLoad, {err});
	if (read == kDropMalformed)
		EndSession(kBadTexts, {err});
	for (int i = 0; i < d.nWarnings; i++)
		Say({d.warnings[i]});
}

/* The caller's socket: --socket's, else a telnet drop file's; -1 for none. */
int CallerSocket(const Options &o, const DropFile *d)
{
	char fd[24];
	if (o.socket >= 0) {
		std::snprintf(fd, sizeof fd, "%ld", o.socket);
		if (!IsSocket(static_cast<int>(o.socket)))
			Usage("--socket: descriptor is no connected socket: ", fd);
		return static_cast<int>(o.socket);
	}
	if (!d || d->commType != 2 || d->handle < 0)
		return -1;
	if (IsSocket(static_cast<int>(d->handle)))
		return static_cast<int>(d->handle);
	std::snprintf(fd, sizeof fd, "%ld", d->handle);
	Say({o.dropfile, ": the socket handle ", fd,
	     " is no connected socket: the caller is taken on standard input and output"});
	return -1;
}

void OnTelnetRows(unsigned rows)
{
	SetScreenLength(rows);
}

/*
 * The screen length, first found: --lines, the drop file's, the
 * terminal's rows (a telnet client's window), $LINES, 24.
 */
void TakeScreenLength(const Options &o, const DropFile *d, bool socket)
{
	bool fromClient = false;
	if (o.lines >= 0) {
		SetScreenLength(static_cast<unsigned>(o.lines));
	} else if (d && d->lines > 0) {
		SetScreenLength(static_cast<unsigned>(d->lines));
	} else if (!FollowTerminal()) {
		SetScreenLength(DefaultLines());
		fromClient = socket;
	}
	if (!socket)
		return;
	TelnetStart(fromClient ? OnTelnetRows : nullptr);
	/* A client answers at once; the first page is to fit its window. */
	if (fromClient)
		TelnetAwaitSize(1000);
}

/* Who the caller is, for the sysop's lines. */
void CallerName(const DropFile *d, char *who, size_t cap)
{
	*who = 0;
	if (!d)
		return;
	const char *name = *d->name ? d->name : d->alias;
	if (d->node >= 0)
		std::snprintf(who, cap, *name ? "node %d, %s" : "node %d", d->node, name);
	else
		std::snprintf(who, cap, "%s", name);
}

} // namespace

int main(int argc, char **argv)
{
	HoldStandardDescriptors();
	Options o = ReadOptions(argc, argv);
	DropFile drop;
	const DropFile *d = nullptr;
	if (o.dropfile) {
		ReadDrop(o.dropfile, drop);
		d = &drop;
	}
	char found[4096];
	const char *shown;
	const char *plugin = FindPlugin(argv[o.first], found, sizeof found, shown);
	char looked[8200];
	bool texts = ReadTextsFile(o, shown, looked, sizeof looked);
	PexEntry *entry = LoadPlugin(plugin, argv[o.first]);
	/* Said once, for the sysop: the texts may not be in the caller's language. */
	if (!texts)
		Say({"no texts file for ", shown, " at ", looked,
		     ": the plug-in gets the built-in English texts"});

	bool door = o.dropfile || o.socket >= 0;
	int socket = CallerSocket(o, d);
	if (socket >= 0)
		TakeSocket(socket);
	if (door)
		DoorStart();
	TakeScreenLength(o, d, socket >= 0);
	ScreenWay way = !door || isatty(STDOUT_FILENO) ? kScreenPlain
			: socket >= 0                ? kScreenTelnet
						     : kScreenDoor;
	ScreenStart(ColorOn(o.color, d ? d->emulation : kEmulationNotGiven), way);
	FillTable(table);
	TtyStart();
	long seconds = o.timeLeft >= 0 ? o.timeLeft * 60 : d ? d->secondsLeft : -1;
	char who[160];
	CallerName(d, who, sizeof who);
	LimitSession(seconds, o.idle >= 0 ? o.idle : door ? 300 : 0, who);

	WatchForExit();
	int status;
	/* The plug-in's exceptions are not to leave it; one that does still
	 * ends the session the host's way. */
	try {
		status = entry(table, hostData, argc - o.first, argv + o.first);
	} catch (...) {
		EndSession(kBrokeOut, {"the plug-in let an exception out of ", PEX_ENTRY_NAME});
	}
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
