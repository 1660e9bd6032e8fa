/*
 * zelga --stats: who calls and when, over the calls the options pick.
 * The figures are gathered in one pass (memory grows with the systems
 * and the days that have calls, never with the calls) and then written
 * as tables and bar charts for the terminal, as rows or one JSON
 * document for scripts, or as one self-contained HTML page.
 */
#ifndef ZELGA_REPORTS_STATS_H
#define ZELGA_REPORTS_STATS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset.h"
#include "options.h"

/* A call's date and time as recorded. */
struct CallTime {
	int year, month, day, hour, minute;
};

struct SystemStats {
	int zone, net, node, point;
	long calls;
	CallTime first, last;          /* the earliest and the latest call */
	char name[kNameUtf8Most];      /* the latest call's name, in UTF-8 */
	unsigned char rawName[80];     /* the same as recorded, for the terminal's character set */
};

/* Days are counted from 0001-01-01 (day 0), as MinuteOf's minutes / 1440. */
struct DayCalls {
	int64_t day;
	long calls;
};

struct Stats {
	long calls = 0;                /* all the calls picked */
	long undated = 0;              /* of them, with no real date and time: in no chart */
	std::vector<SystemStats> systems;   /* most calls first, then by address */
	std::vector<DayCalls> days;    /* the days with calls, in order */
	long hours[24] = {};           /* calls per hour of the day */
	/* The span of the day chart: every day from first to last; none if empty. */
	int64_t firstDay = -1, lastDay = -1;
	int64_t busiestDay = -1;       /* the earliest of the days with most calls */
	int busiestHour = -1;          /* the earliest of the hours with most calls */
};

/* The date of a day number. */
void DayDate(int64_t day, int &year, int &month, int &dayOfMonth);

/* The calls of day (0 for a day of the span without calls): days sorted. */
long CallsOn(const Stats &s, int64_t day);

/* What the writers share: text through OutPut (unix/output.h)... */
void Put(const char *s);
__attribute__((format(printf, 1, 2))) void Putf(const char *fmt, ...);

/* ...and the figures' texts: "YYYY-MM-DD" of a day number, and
 * "YYYY-MM-DD HH:MM" of the fields as recorded, as the rows write them
 * (a call with no real date shows what it holds). */
void DayText(int64_t day, char *text, size_t cap);
void TimeText(const CallTime &t, char *text, size_t cap);

/* The digits of n >= 0. */
int Digits(long n);

/* The statistics run, and the end of the program (0). */
[[noreturn]] void RunStats(int argc, char **argv, const RunOptions &o);

/* The HTML page of s on standard output, through OutPut (unix/output.h). */
void WriteStatsHtml(const Stats &s);

#endif
