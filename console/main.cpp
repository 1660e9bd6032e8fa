/*
 * zelga: lists the calls in a mailer's call-history file, or the
 * sessions in binkd's log.
 *
 *   zelga [LONG OPTIONS] HISTORY.DAT|BINKD.LOG [/N:n] [/D:n] [/R]
 *   zelga --help | -h | --version | -V
 *
 * --help and --version count anywhere before a "--", -h and -V only as
 * the first argument; the long options are read by reports/options.cpp,
 * and the first other argument is the history file's path.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "charset.h"
#include "console.h"
#include "ending.h"
#include "follow.h"
#include "log_calls.h"
#include "options.h"
#include "program.h"
#include "rows.h"
#include "signals.h"
#include "stats_run.h"
#include "zelga.h"

extern const char kProgram[] = "zelga";

namespace {

const char kHelp[] =
	"usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R]\n"
	"       zelga [--since WHEN] [--until WHEN] [--address PATTERN] [--name TEXT]\n"
	"             [--format screen|tsv|csv|json|html] [--csv-raw] [--charset SET]\n"
	"             [--texts FILE] [--last N] [--order oldest|newest]\n"
	"             [--color auto|always|never] [--stats | --follow] HISTORY.DAT [...]\n"
	"       zelga [--input binkd|history] [--year YYYY] [--rotated]\n"
	"             [--result ok|failed] [--direction in|out] [OPTION...] BINKD.LOG\n"
	"       zelga --help | --version\n"
	"\n"
	"Lists the calls in a FidoNet mailer's call-history file, or the sessions\n"
	"in binkd's log, oldest first, one line per call, paged, with the total at\n"
	"the end.  The first argument is the file's path, as typed; the options\n"
	"follow it, in either case.\n"
	"\n"
	"  /N:n   list at most n calls (n of 0 or less: no limit)\n"
	"  /D:n   list at most n day-runs (default 365; a negative n: no limit)\n"
	"  /R     list newest first\n"
	"\n"
	"  --since WHEN, --until WHEN   calls from, up to WHEN (both inclusive):\n"
	"         YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM-DDTHH:MM, today,\n"
	"         yesterday, now, -N or +N and min, h, d or w (N minutes, hours,\n"
	"         days or weeks before or after now: -30min, -7d, +2w)\n"
	"  --address PATTERN   2:341/12.0 the node, 2:341/12 it and its points,\n"
	"         2:341 or 2:341/* the net, 2:* the zone, 341/12 in any zone,\n"
	"         and a 5D domain after any (2:341/12@fidonet), which a history\n"
	"         file does not record; repeated or comma-separated, any may match\n"
	"  --name TEXT         the name holds TEXT, letters in either case, as\n"
	"         the names are shown\n"
	"  --format FORMAT     screen (the listing), or rows for scripts: tsv,\n"
	"         csv or json (JSON Lines), with no prompt, total or banner\n"
	"  --csv-raw           csv fields as recorded: by default a field that\n"
	"         begins with =, +, -, @, a tab or a CR (a spreadsheet formula) is\n"
	"         quoted with a ' before it; tsv and json are always as recorded\n"
	"  --charset SET       the names' character set: cp437 (the rows'\n"
	"         default), cp850, cp866, latin1, utf-8 (or ibm437, 437, latin-1,\n"
	"         iso-8859-1, utf8 ... in any case); on the screen, names\n"
	"         in the locale's character set instead of blanked high bytes\n"
	"  --stats             instead of the listing, the figures of the calls:\n"
	"         per system, per day (in weeks, months or years when the span is\n"
	"         long) and per hour (bar charts), and totals; as\n"
	"         rows with tsv or csv, one document with json, a page with html\n"
	"  --follow            the calls picked, unpaged, then each call the mailer\n"
	"         appends, once whole, until ended (Ctrl-C); /N and /D cut the\n"
	"         first calls only, /R is not allowed; a new file at the path is\n"
	"         read from its start, one rewritten for the calls after the last\n"
	"         one shown; a missing or non-regular file is waited for\n"
	"  --texts FILE        the listing's texts (total, press-a-key line,\n"
	"         prompt) from FILE's [ZELGA] section; by default from\n"
	"         $XDG_CONFIG_HOME/zelga/zelga.ini (~/.config/zelga/zelga.ini),\n"
	"         else the system's zelga.ini (/etc/zelga/ for /usr/bin/zelga);\n"
	"         its [DEFAULTS] set charset, order, last, format and color,\n"
	"         which the options override\n"
	"  --last N            only the N newest calls picked, oldest of them first\n"
	"         (with /R newest first); with --follow, then each new one\n"
	"  --order ORDER       oldest (the default) or newest first, as /R\n"
	"  --color WHEN        the listing in colour: auto (on a terminal, unless\n"
	"         NO_COLOR is set), always or never (the default)\n"
	"  --input KIND        binkd (the mailer's text log: a call is one session)\n"
	"         or history (the call-history file); by default the file's\n"
	"         content says, and a text file that is neither is refused\n"
	"  --year YYYY         the year of the log's last line; by default that of\n"
	"         the file's modification time (the year before when the line's\n"
	"         month is later); going back, a month later than the one after\n"
	"         it is a year earlier\n"
	"  --rotated           the log's rotated files first, oldest first\n"
	"         (NAME.N or NAME.N.gz down to NAME.1), then NAME, as one log\n"
	"  --result RESULT     sessions that ended ok, or failed (binkd's log)\n"
	"  --direction DIR     sessions that came in, or went out (binkd's log)\n"
	"  With a binkd log, --address matches any of a session's addresses (and\n"
	"  the domain, when given), --name its system name, the rows and --stats\n"
	"  add the session's fields, --follow shows each session when it ends, and\n"
	"  the names are read as utf-8 unless --charset says.\n"
	"  With --since, --until, --last, --stats or a row format, /D applies only\n"
	"  if given.\n"
	"\n"
	"On a terminal a page is its rows less three lines, the first page its\n"
	"rows less two; elsewhere 22 lines, the first page 23.\n"
	"At the prompt \"Mas [S,n,c]\": S, J, Y or Enter shows the next page,\n"
	"N stops, C goes on without prompts; Space and q too, as in a pager.\n"
	"Any key ends the last wait.  A line wider than the terminal counts the\n"
	"rows it takes; the total and the banner are never split by a prompt.\n"
	"When input is not a terminal each byte is a key; at its end the\n"
	"listing goes on unpaged, as it does when the keys would come from a\n"
	"terminal but the listing goes elsewhere (a pipe, a file).\n"
	"\n"
	"Exit status: 0 listed, or stopped with N; 1 the file cannot be opened\n"
	"or read, is neither a history file nor a binkd log, or output failed;\n"
	"2 no file named, or an option wrong (--result or --direction with a\n"
	"history file);\n"
	"65 a malformed texts file or setting; 66 a texts file that cannot be read;\n"
	"129 the terminal hung up during a wait; 128+n ended by signal n.\n";

const char kVersion[] = "zelga " ZELGA_VERSION "\n";

/*
 * "-n", "-r": what a Unix tool's user types first.  A path that begins
 * with one '-' is taken only when there is a file of that name.
 */
bool Exists(const char *path)
{
	struct stat st;
	return lstat(path, &st) == 0 || errno != ENOENT;
}

void NoShortOption(const char *arg)
{
	if (arg[0] == '-' && arg[1] != '\0' && !Exists(arg))
		UsageError({"unknown option ", arg});
}

} // namespace

int main(int argc, char *argv[])
{
	HoldStandardDescriptors();
	for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
		if (!std::strcmp(argv[i], "--help"))
			WriteStdoutAndExit(kHelp);
		if (!std::strcmp(argv[i], "--version"))
			WriteStdoutAndExit(kVersion);
	}
	if (argc >= 2) {
		const char *a = argv[1];
		if (!std::strcmp(a, "-h"))
			WriteStdoutAndExit(kHelp);
		if (!std::strcmp(a, "-V"))
			WriteStdoutAndExit(kVersion);
	}
	RunOptions o;
	argc = TakeLongOptions(argc, argv, o);
	if (argc >= 2 && !o.pathAfterEnd)
		NoShortOption(argv[1]);
	gTextsFile = o.texts;
	TakeDefaults(o, ReadSettings());
	const bool rows = IsRows(o.output);
	/* The setting is for the everyday views: the listing and --follow.  A
	 * script's rows and the statistics take every call unless told. */
	if (o.last > 0 && (!o.lastIsSetting || (!o.stats && (!rows || o.follow))))
		nLastCalls = o.last;
	/* --follow takes no /R, and no setting gives it one. */
	bNewestByDefault = !o.follow && o.order && std::strcmp(o.order, "newest") == 0;
	/* What the file is, looked at once.  A followed path may get another
	 * file, which only a log's rotation may not make something else. */
	if (argc >= 2 && gLogOptions.input == LogInput::kAuto) {
		FileKind kind = KindAt(argv[1]);
		if (kind == FileKind::kLog)
			gLogOptions.input = LogInput::kBinkd;
		else if (kind == FileKind::kHistory && !o.follow)
			gLogOptions.input = LogInput::kHistory;
	}
	/* binkd logs the names as the remotes send them: UTF-8 on most
	 * systems today, where a history file's are CP437. */
	if (!o.charset && gLogOptions.input == LogInput::kBinkd && SetCharset("utf-8"))
		o.charset = "utf-8";
	if ((rows || o.stats) && !o.charset)
		SetCharset("cp437");
	/* --name as the names are shown, where they are shown decoded. */
	if ((rows || o.stats || o.charset) && !SearchNamesAsShown(gSelection))
		UsageError({"--name wants at most 80 characters of text in the locale's character set"});
	if (o.stats)
		RunStats(argc, argv, o);
	/* The run the format asks for; --follow shows any of them its own way. */
	if (!o.follow) {
		switch (o.output) {
		case Output::kTsv:
		case Output::kCsv:
		case Output::kJson:
			ListRows(argc, argv, o.output);
		case Output::kScreen:
			break;
		case Output::kHtml:
			break;  /* for --stats only: refused without it */
		}
	}
	if (o.charset && !rows) {
		/* Names in the locale's character set, fitted by characters. */
		bNameBytesKept = true;
		gNameForScreen = NameForScreen;
	}
	if (ColorWanted(o.color))
		ColorListing();
	TtyStart();
	FollowScreen();
	/* A follow waits for a path with no file yet, but not for an option
	 * typed where the path goes. */
	if (o.follow && argc >= 2 && LooksLikeOption(argv[1]) && !Exists(argv[1])) {
		Say({CannotOpenText(), " ", argv[1], ": ", std::strerror(ENOENT)});
		WriteStderr(kUsage);
		EndZelga(kExitFailed);
	}
	if (o.follow)
		RunFollow(argc, argv, o);
	/* The listing says so on the screen; the usage is for whoever typed it. */
	if (argc < 2)
		WriteStderr(kUsage);
	zelga::main(argc, argv);
}
