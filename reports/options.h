/*
 * zelga's long options: the searches (--since, --until, --address,
 * --name), the output for scripts (--format, --csv-raw), the names'
 * character set (--charset), the runs other than the listing (--stats,
 * --follow) and the listing's texts (--texts).  They may stand anywhere
 * up to a "--"; the history file is the first argument that is no long
 * option nor its value, and the slash options still follow it.  And
 * what the runs other than the listing share with it: the history file
 * opened for them, the usage line and its error, the note on a file that
 * looks like no call history.
 */
#ifndef ZELGA_REPORTS_OPTIONS_H
#define ZELGA_REPORTS_OPTIONS_H

#include <initializer_list>

#include "calls.h"
#include "output_format.h"
#include "zelga.h"

struct RunOptions {
	Output output = Output::kScreen;  /* --format, else the settings' format */
	const char *charset = nullptr;
	bool stats = false;           /* --stats */
	bool follow = false;          /* --follow */
	const char *texts = nullptr;  /* --texts */
	bool formatGiven = false;     /* --format given: the settings' format does not count */
	long last = -1;               /* --last N; -1: not given */
	bool lastIsSetting = false;   /* last came from [DEFAULTS], not the command line */
	const char *color = nullptr;  /* --color auto|always|never; null: not given */
	const char *order = nullptr;  /* --order oldest|newest; null: not given */
	bool pathAfterEnd = false;    /* the history file came after a "--": a path whatever it is */
};

/*
 * The settings' [DEFAULTS] (charset, order, last, format, color) of the
 * texts file read (path), where the command line left them unset; a
 * value that will not do ends the program as a malformed texts file
 * does (65).
 */
void TakeDefaults(RunOptions &o, const char *path);

/* Whether the listing is coloured: never unless asked for; auto: on a
 * terminal, unless NO_COLOR is set. */
bool ColorWanted(const char *when);

/*
 * Takes the long options out of argv, into o and gSelection, and leaves
 * argv as the listing reads it: the program, the history file, then the
 * other arguments in their order; returns the new argc.  A usage error
 * (an unknown option, a bad or missing value) ends the program with
 * status 2: one line naming it and the usage line on standard error.
 */
int TakeLongOptions(int argc, char **argv, RunOptions &o);

/*
 * The calls of the history file argv[1] names, open, and the slash options in lim, as
 * the runs for scripts and summaries take them: the screenful's default
 * of 365 day-runs does not apply, an explicit /D does.  No file named is
 * a usage error; one that cannot be opened ends the run as the listing's.
 */
Calls OpenForScripts(int argc, char **argv, Limits &lim);

/* The usage line of --help, for standard error. */
extern const char kUsage[];

/* A usage error: the pieces as one line, the usage line, status 2. */
[[noreturn]] void UsageError(std::initializer_list<const char *> what);

/* One line on standard error if the file the listing read looks like no
 * call history (zelga.h's LooksLikeHistory). */
void SayIfNoHistory(const char *path);

#endif
