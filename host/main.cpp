/*
 * pexhost: a stand-in BBS host that loads a plug-in and runs it for the
 * caller on this terminal (or on the standard input and output a BBS
 * door gets).
 *
 *   pexhost [--lines N] [--texts FILE] [--color auto|always|never] PLUGIN [ARG...]
 *
 * The plug-in is entered with argv = PLUGIN, ARG...  Exit status: the
 * plug-in's return value; else 1 when output fails, 64 wrong usage,
 * 65 a malformed texts file, 66 a plug-in or texts file that cannot be
 * loaded or read (or a file that is no plug-in), 70 the plug-in called a
 * host function that is not provided, 129 the caller hung up (input
 * ended) during a key wait, 128+n when signal n ended the session.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "functions.h"
#include "plugin.h"
#include "screen.h"
#include "sdk.h"
#include "services.h"
#include "texts.h"
#include "tty.h"

extern const char kProgram[] = "pexhost";

namespace {

const char kUsageLine[] =
	"usage: pexhost [--lines N] [--texts FILE] [--color auto|always|never] PLUGIN [ARG...]";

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
	Say({kUsageLine});
	std::exit(kUsage);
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

long Lines(const char *s)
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
	size_t n = std::strlen(name);
	const char *arg = argv[i];
	if (std::strncmp(arg, name, n) != 0)
		return nullptr;
	if (arg[n] == '=')
		return arg + n + 1;
	if (arg[n] != 0)
		return nullptr;
	if (i + 1 >= argc)
		Usage(name, " wants a value");
	return argv[++i];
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
		} else if ((v = Value(argc, argv, i, "--lines"))) {
			o.lines = Lines(v);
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

bool ColourOn(const char *when)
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

void ReadTextsFile(const Options &o, const char *plugin)
{
	char err[512];
	char beside[4096];
	bool ok;
	if (o.texts)
		ok = ReadTexts(o.texts, false, err, sizeof err);
	else if (BesideIni(plugin, beside, sizeof beside))
		ok = ReadTexts(beside, true, err, sizeof err);
	else
		ok = true;
	if (!ok) {
		Say({err});
		std::exit(std::strncmp(err, "cannot read ", 12) == 0 ? kCannotLoad : kBadTexts);
	}
}

PexEntry *LoadPlugin(const char *plugin)
{
	/* A bare name is a file here, not a search of the library path. */
	char path[4096];
	const char *name = plugin;
	if (!std::strchr(plugin, '/')) {
		if (FormatText(path, sizeof path, "./%s", plugin) >= sizeof path)
			Usage("plug-in name too long: ", plugin);
		name = path;
	}
	char reason[128];
	PluginCheck check = CheckPlugin(name, reason, sizeof reason);
	if (check == kUnreadable)
		Say({"cannot load ", plugin, ": ", reason});
	else if (check == kNoPlugin)
		Say({plugin, " is not a plug-in: ", reason});
	if (check != kIsPlugin)
		std::exit(kCannotLoad);
	void *so = dlopen(name, RTLD_NOW | RTLD_LOCAL);
	if (!so) {
		/* dlerror() names the file itself first. */
		const char *why = dlerror();
		size_t n = std::strlen(name);
		if (std::strncmp(why, name, n) == 0 && std::strncmp(why + n, ": ", 2) == 0)
			why += n + 2;
		Say({"cannot load ", plugin, ": ", why});
		std::exit(kCannotLoad);
	}
	void *entry = dlsym(so, PEX_ENTRY_NAME);
	if (!entry) {
		Say({plugin, " is not a plug-in: it has no " PEX_ENTRY_NAME " entry"});
		std::exit(kCannotLoad);
	}
	return reinterpret_cast<PexEntry *>(entry);
}

} // namespace

int main(int argc, char **argv)
{
	HoldStandardDescriptors();
	Options o = ReadOptions(argc, argv);
	const char *plugin = argv[o.first];
	ReadTextsFile(o, plugin);
	PexEntry *entry = LoadPlugin(plugin);

	if (o.lines >= 0)
		SetScreenLength(static_cast<unsigned>(o.lines));
	else
		FollowTerminal();
	ScreenStart(ColourOn(o.color));
	FillTable(table);
	TtyStart();

	int status = entry(table, hostData, argc - o.first, argv + o.first);
	EndSession(status, false);
}
