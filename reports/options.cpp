/*
 * Reading zelga's long options ("--since=X" or "--since X") and the
 * settings' [DEFAULTS].
 */
#include "options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "charset.h"
#include "log_calls.h"
#include "edition.h"
#include "ending.h"
#include "output.h"
#include "program.h"
#include "rows.h"
#include "services.h"
#include "texts.h"
#include "when.h"
#include "zelga.h"

// Turns the command line and the settings' [DEFAULTS] into a RunOptions, and into the shared
// gSelection, gLogOptions and bCsvRaw that some options set directly. TakeLongOptions takes the
// long options out of argv and leaves the path at argv[1], where OpenForScripts looks for it.
// TakeDefaults fills in only what the command line left unset, so it has to run after
// TakeLongOptions. A bad value ends the run where it is found: through UsageError for an option,
// through BadDefault, with the line in the texts file, for a setting.
const char kUsage[] =
	"usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R] (zelga --help: the options)";

// Must not return: callers carry on without an else, and TakeWhen, for one, would store a minute
// that was never set.
void UsageError(std::initializer_list<const char *> what)
{
	Say(what);
	WriteStderr(kUsage);
	EndZelga(kExitUsage);
}

// Only a notice: the run goes on. The path serves the message alone, as LooksLikeHistory takes no
// argument.
void SayIfNoHistory(const char *path)
{
	if (!LooksLikeHistory())
		Say({path, " does not look like a call history: most of its records hold no real date "
			   "and time"});
}

namespace {

/* "--name=VALUE" or "--name VALUE": the value, or null when arg is not --name. */
const char *Value(int argc, char **argv, int &i, const char *name)
{
	bool missing;
	// i goes by reference so that the two-word form can move it onto the value; the loop in
	// TakeLongOptions then steps past it instead of keeping the value as an argument.
	const char *v = LongOptionValue(argc, argv, i, name, missing);
	if (missing)
		UsageError({name, " wants a value"});
	return v;
}

void TakeWhen(const char *option, const char *text, bool until)
{
	// Relative forms such as yesterday or -30min are counted from this moment, in local time.
	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	int64_t minute;
	const WhenRead read = ParseWhen(text, until, local, minute);
	if (read == WhenRead::kOutOfRange)
		UsageError({option, ": '", text, "' is out of range"});
	if (read != WhenRead::kOk)
		UsageError({option, " wants YYYY-MM-DD, YYYY-MM-DD HH:MM, today, yesterday, now, "
				    "or -N or +N and min, h, d or w (-30min, +2d), not '", text, "'"});
	// One flag serves both bounds; giving the same option again replaces its bound.
	gSelection.byDate = true;
	if (until)
		gSelection.until = minute;
	else
		gSelection.since = minute;
}

bool OneOf(const char *v, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		if (std::strcmp(v, n) == 0)
			return true;
	return false;
}

/* A count of calls: digits only, at least 1; -1 when text is none. */
long ParseCount(const char *text)
{
	long n = 0;
	if (!*text)
		return -1;
	for (const char *p = text; *p; p++) {
		// The limit is tested before the multiplication, so n * 10 + 9 still fits in a long. The
		// last few values below LONG_MAX are refused along with those beyond it.
		if (*p < '0' || *p > '9' || n > (LONG_MAX - 9) / 10)
			return -1;
		n = n * 10 + (*p - '0');
	}
	// Zero passes the digit test and is refused here, while 007 counts as 7.
	return n >= 1 ? n : -1;
}

long TakeCount(const char *option, const char *text)
{
	long n = ParseCount(text);
	if (n < 0)
		UsageError({option, " wants a number of calls, 1 or more, not '", text, "'"});
	return n;
}

/* A year of four digits, 1 to 9999. */
int TakeYear(const char *text)
{
	int y = 0;
	size_t n = 0;
	// Stopping at the fifth character keeps y from overflowing on a long text, and n == 5 also
	// marks a character that is no digit. So 2024 ends with n = 4, while 20245 and 20x4 both end
	// with n = 5 and are refused; 0000 fails on y < 1.
	for (const char *p = text; *p && n < 5; p++, n++) {
		if (*p < '0' || *p > '9') {
			n = 5;
			break;
		}
		y = y * 10 + (*p - '0');
	}
	if (n != 4 || y < 1)
		UsageError({"--year wants a year of four digits, YYYY, not '", text, "'"});
	return y;
}

/* One long option at argv[i]; false when argv[i] is none of them. */
bool TakeOne(int argc, char **argv, int &i, RunOptions &o)
{
	const char *v;
	if ((v = Value(argc, argv, i, "--since"))) {
		TakeWhen("--since", v, false);
	} else if ((v = Value(argc, argv, i, "--until"))) {
		TakeWhen("--until", v, true);
	} else if ((v = Value(argc, argv, i, "--address"))) {
		if (!AddAddressPatterns(v, gSelection))
			UsageError({"--address wants FidoNet addresses like 2:341/12.0, 2:341/*, 341/12, "
				    "2:341/12@fidonet, not '", v, "'"});
	} else if ((v = Value(argc, argv, i, "--name"))) {
		if (!SetNameSelection(v, gSelection))
			UsageError({"--name wants a text of at most 80 characters"});
	} else if ((v = Value(argc, argv, i, "--format"))) {
		o.formatGiven = true;
		if (!ParseOutput(v, o.output))
			UsageError({"--format wants ", OutputNames(false), ", not '", v, "'"});
	} else if (std::strcmp(argv[i], "--csv-raw") == 0) {
		/* In every format: tsv and json write the names as recorded anyway. */
		bCsvRaw = true;
	} else if (std::strcmp(argv[i], "--stats") == 0) {
		o.stats = true;
	} else if (std::strcmp(argv[i], "--follow") == 0) {
		o.follow = true;
	} else if ((v = Value(argc, argv, i, "--last"))) {
		o.last = TakeCount("--last", v);
	} else if ((v = Value(argc, argv, i, "--color"))) {
		if (!OneOf(v, {"auto", "always", "never"}))
			UsageError({"--color wants auto, always or never, not '", v, "'"});
		// The pointer is kept, not a copy: it points into argv.
		o.color = v;
	} else if ((v = Value(argc, argv, i, "--order"))) {
		if (!OneOf(v, {"oldest", "newest"}))
			UsageError({"--order wants oldest or newest, not '", v, "'"});
		o.order = v;
	} else if ((v = Value(argc, argv, i, "--texts"))) {
		if (*v == '\0')
			UsageError({"--texts wants a texts file"});
		o.texts = v;
	} else if ((v = Value(argc, argv, i, "--input"))) {
		if (!OneOf(v, {"binkd", "history"}))
			UsageError({"--input wants binkd or history, not '", v, "'"});
		// OneOf has left only two possible values, so one comparison decides; --result and
		// --direction do the same.
		gLogOptions.input = std::strcmp(v, "binkd") == 0 ? LogInput::kBinkd : LogInput::kHistory;
	} else if ((v = Value(argc, argv, i, "--year"))) {
		gLogOptions.year = TakeYear(v);
	} else if (std::strcmp(argv[i], "--rotated") == 0) {
		gLogOptions.rotated = true;
	} else if ((v = Value(argc, argv, i, "--result"))) {
		if (!OneOf(v, {"ok", "failed"}))
			UsageError({"--result wants ok or failed, not '", v, "'"});
		gSelection.byResult = true;
		gSelection.result = std::strcmp(v, "ok") == 0 ? SessionResult::kOk : SessionResult::kFailed;
	} else if ((v = Value(argc, argv, i, "--direction"))) {
		if (!OneOf(v, {"in", "out"}))
			UsageError({"--direction wants in or out, not '", v, "'"});
		gSelection.byDirection = true;
		gSelection.direction = std::strcmp(v, "in") == 0 ? SessionDirection::kIn : SessionDirection::kOut;
	} else if ((v = Value(argc, argv, i, "--charset"))) {
		if (!SetCharset(v))
			UsageError({"--charset wants cp437, cp850, cp866, latin1 or utf-8, not '", v, "'"});
		// The set is already in use by now; this records that it was given, so that TakeDefaults
		// leaves it alone.
		o.charset = v;
	} else {
		return false;
	}
	return true;
}

} // namespace

// Compacts argv in place and returns the new count. kept never passes i, so no argument is
// overwritten before it is read. For example, zelga --stats A --last 5 /R becomes zelga A /R, and
// 3 is returned.
int TakeLongOptions(int argc, char **argv, RunOptions &o)
{
	int kept = 1;
	bool ended = false;
	for (int i = 1; i < argc; i++) {
		char *arg = argv[i];
		// Only the first -- is dropped; after it everything is kept, even a path that begins with
		// two dashes.
		if (!ended && std::strcmp(arg, "--") == 0) {
			ended = true;
			continue;
		}
		if (!ended && arg[0] == '-' && arg[1] == '-') {
			if (!TakeOne(argc, argv, i, o))
				UsageError({"unknown option ", arg});
			continue;
		}
		/* The first is the path: argv[1], as the listing takes it. */
		if (kept == 1)
			o.pathAfterEnd = ended;
		argv[kept++] = arg;
	}
	// A shortened argv needs its own null end; if nothing was taken out, the original one still
	// stands at argv[argc].
	if (kept < argc)
		argv[kept] = nullptr;
	// Conflicts are checked after the loop, so the order in which the options were given does not
	// matter.
	if (o.stats && o.follow)
		UsageError({"--stats and --follow do not go together"});
	if (o.follow && o.order && std::strcmp(o.order, "newest") == 0)
		UsageError({"--order newest does not go with --follow"});
	if (gLogOptions.rotated && gLogOptions.input == LogInput::kHistory)
		UsageError({"--rotated is for binkd's log, not --input history"});
	if (IsStatsOnly(o.output) && !o.stats)
		UsageError({"--format ", OutputName(o.output), " is for --stats"});
	return kept;
}

Calls OpenForScripts(int argc, char **argv, Limits &lim)
{
	if (argc < 2)
		UsageError({"no history file named"});
	LeeOpciones(argc, argv, lim);
	/* Not a screenful: no day-run cut unless asked for. */
	if (!lim.bDaysGiven)
		lim.nDays = -1;
	Calls calls;
	if (!OpenListedCalls(argv[1], calls))
		CannotOpen(argv[1]);
	return calls;
}

namespace {

/* A [DEFAULTS] value that will not do: the texts file's error. */
[[noreturn]] void BadDefault(const char *path, const char *key, const char *want, const char *v)
{
	// A 64-bit long takes at most 20 characters with its sign, so the number and its NUL fit.
	char line[24];
	std::snprintf(line, sizeof line, "%ld", TextLine("DEFAULTS", key));
	EndZelga(kExitMalformedTexts, {path, ":", line, ": ", key, " wants ", want, ", not '", v, "'"});
}

/* The value of key in [DEFAULTS], into buf; false when the file has none. */
bool Default(const char *key, char *buf, size_t cap)
{
	if (!HasText("DEFAULTS", key))
		return false;
	GetText("DEFAULTS", key, buf, cap);
	return true;
}

} // namespace

// A null path means there are no settings to take. A setting that the command line overrides is
// not even checked, so a bad value there goes unreported.
void TakeDefaults(RunOptions &o, const char *path)
{
	if (!path)
		return;
	// Static because o keeps pointers to these after the return; v holds values that are parsed at
	// once.
	static char charset[64], color[16], order[16];
	char v[64];
	if (!o.charset && Default("charset", charset, sizeof charset)) {
		if (!SetCharset(charset))
			BadDefault(path, "charset", "cp437, cp850, cp866, latin1 or utf-8", charset);
		o.charset = charset;
	}
	// Needs a flag of its own, since o.output has no value here that means "not given".
	if (!o.formatGiven && Default("format", v, sizeof v)) {
		/* A setting gives no --stats, which the page needs. */
		Output f;
		if (!ParseOutput(v, f) || IsStatsOnly(f))
			BadDefault(path, "format", OutputNames(true), v);
		o.output = f;
	}
	if (o.last < 0 && Default("last", v, sizeof v)) {
		// Marks the count as coming from the settings rather than from --last.
		o.lastIsSetting = true;
		o.last = ParseCount(v);
		if (o.last < 0)
			BadDefault(path, "last", "a number of calls, 1 or more", v);
	}
	if (!o.color && Default("color", color, sizeof color)) {
		if (!OneOf(color, {"auto", "always", "never"}))
			BadDefault(path, "color", "auto, always or never", color);
		o.color = color;
	}
	if (!o.order && Default("order", order, sizeof order)) {
		if (!OneOf(order, {"oldest", "newest"}))
			BadDefault(path, "order", "oldest or newest", order);
		o.order = order;
	}
}

/* No colour unless asked for: the listing's bytes stay what they were. */
bool ColorWanted(const char *when)
{
	if (!when || std::strcmp(when, "never") == 0)
		return false;
	if (std::strcmp(when, "always") == 0)
		return true;
	// NO_COLOR counts only when set and not empty, and only for auto: always has returned before
	// this.
	const char *no = std::getenv("NO_COLOR");
	return isatty(STDOUT_FILENO) && !(no && *no);
}
