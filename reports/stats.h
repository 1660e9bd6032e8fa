/*
 * zelga --stats: who calls and when, over the calls the options pick.
 * The figures are gathered in one pass (memory grows with the systems
 * and the days that have calls, never with the calls); the writers
 * (stats_writers.h) then show them as tables and bar charts for the
 * terminal, as rows or one JSON document for scripts, or as one
 * self-contained HTML page.  This is what the writers read of them.
 */
#ifndef ZELGA_REPORTS_STATS_H
#define ZELGA_REPORTS_STATS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset.h"
#include "record.h"

/* A call's date and time as recorded: any 16-bit values. */
struct CallTime {
	int16_t year, month, day, hour, minute;
};

/* "YYYY-MM-DD HH:MM" of the widest fields, "-32768--32768--32768 -32768:-32768", and its NUL. */
enum : size_t { kTimeTextMost = 5 * 6 + 4 + 1 };

/* What one system's calls give: 48 bytes, and its latest name once in
 * Stats::names. */
struct SystemStats {
	long calls;
	uint64_t name;                 /* the latest call's name as recorded, at names[name]... */
	int16_t zone, net, node, point;
	CallTime first, last;          /* the earliest and the latest call */
	uint8_t nameLength;            /* ...of so many bytes (up to its NUL)... */
	uint8_t nameRoom;              /* ...in a slot of so many */
	bool dated;                    /* whether first and last are real dates */
};
static_assert(sizeof(SystemStats) <= 48, "a system's figures take 48 bytes");

/*
 * What one system's sessions give, when the calls are a mailer log's
 * sessions (session.h): kept apart from SystemStats, at the same index,
 * so that the figures of a history file take no more room for them.
 * Sent and received are from this side of the sessions.
 */
struct SessionStats {
	long in, out;                  /* incoming and outgoing sessions */
	long failed;                   /* of them, those that failed */
	uint64_t filesSent, bytesSent, filesReceived, bytesReceived;
	CallTime lastGood;             /* the latest session that went well... */
	bool good;                     /* ...if any did */
};

/* Days are calendar.h's day numbers, from 0001-01-01 (day 0). */
struct DayCalls {
	int64_t day;
	long calls;
};

/* What moved on a day, for sessions: at the day's index in Stats::days. */
struct DayTraffic {
	uint64_t sent, received;
};

struct Stats {
	long calls = 0;                /* all the calls picked */
	long undated = 0;              /* of them, with no real date and time: in no chart */
	std::vector<SystemStats> systems;   /* most calls first, then by address */
	std::vector<unsigned char> names;   /* the systems' names */
	std::vector<DayCalls> days;    /* the days with calls, in order */
	long hours[24] = {};           /* calls per hour of the day */
	/* The span: the first and the last day with calls; -1 if none. */
	int64_t firstDay = -1, lastDay = -1;
	int64_t busiestDay = -1;       /* the earliest of the days with most calls */
	int busiestHour = -1;          /* the earliest of the hours with most calls */
	/* When the calls are sessions, and only then, what they did: per
	 * system (at the index of systems), in all, and per day (at the
	 * index of days).  Empty for a history file. */
	bool sessions = false;
	std::vector<SessionStats> sessionsOf;
	SessionStats sessionTotals = {};
	std::vector<DayTraffic> traffic;
};

/* The calls to be gathered are sessions (session.h's gSession is each
 * one's): what they did is counted too.  Before the first Gather. */
void GatherSessions();

/*
 * Counts one call picked into the figures (ListaLlamadas' show): no
 * allocation per call, the entries grow by doubling.  Running out of
 * memory ends the run (1).
 */
void Gather(const Historia &h);

/* The figures of the calls gathered, in the order they are written. */
const Stats &GatheredStats();

/* The calls of day (0 for a day of the span without calls): days sorted. */
long CallsOn(const Stats &s, int64_t day);

/* The sessions' figures of system y, one of s.systems; s.sessions. */
const SessionStats &SessionsOf(const Stats &s, const SystemStats &y);

/*
 * The span drawn in buckets of the calendar, so that a chart or a series
 * grows with the calls and never with the span (one call of year 1 and
 * one of today are 740,000 days apart): days, weeks from a Monday (ISO
 * weeks), months, years, decades, centuries or millennia, the finest of
 * which the span takes at most so many.
 */
enum BucketUnit { kDayBuckets, kWeekBuckets, kMonthBuckets, kYearBuckets, kDecadeBuckets,
		  kCenturyBuckets, kMillenniumBuckets };

/* At most so many bars on the terminal, and on the page (and in the
 * rows' and the JSON document's series, which are the page's). */
constexpr int kScreenBuckets = 60, kPageBuckets = 400;

struct Bucket {
	int64_t from, to;        /* its first and last day, in years 1 to 32767 */
	long calls;
	uint64_t sent, received; /* the bytes of its sessions, when the calls are sessions */
};

/* Where a walk over the buckets of the span is. */
struct BucketWalk {
	BucketUnit unit;
	int64_t next;            /* the first day of the next bucket */
	size_t k;                /* the next of the days with calls */
};

/* The finest unit of at most most buckets over the span; s has dated calls. */
BucketUnit ChooseBuckets(const Stats &s, int most);

/* The buckets the span takes in unit u. */
int64_t CountBuckets(const Stats &s, BucketUnit u);

/* Which of them holds day, from 0. */
int64_t BucketIndex(const Stats &s, BucketUnit u, int64_t day);

/* Every bucket from the first day's to the last day's, in order, those
 * without calls too: StartBuckets, then NextBucket until false. */
void StartBuckets(const Stats &s, BucketUnit u, BucketWalk &w);
bool NextBucket(const Stats &s, BucketWalk &w, Bucket &b);

/* "day", "week", ... as the charts' titles and the series name them. */
const char *BucketName(BucketUnit u);

/* A bucket's label: 1996-05-20, 1996-W21, 1996-05, 1996, 1990..1999. */
void BucketLabel(BucketUnit u, const Bucket &b, char *text, size_t cap);

/* What the writers share: text through OutPut (unix/output.h)... */
void Put(const char *s);
__attribute__((format(printf, 1, 2))) void Putf(const char *fmt, ...);

/* ...and the figures' texts: "YYYY-MM-DD" of a day number,
 * "YYYY-MM-DD HH:MM" of the fields as recorded, as the rows write them
 * (a call with no real date shows what it holds; kTimeTextMost bytes
 * hold any), and "zone:net/node.point" of a system. */
void DayText(int64_t day, char *text, size_t cap);
void TimeText(const CallTime &t, char *text, size_t cap);
void AddressText(const SystemStats &y, char *text, size_t cap);

/* The latest name of system y decoded to UTF-8 (NameToUtf8), and as
 * recorded for the terminal's character set. */
size_t SystemName(const Stats &s, const SystemStats &y, char *text, size_t cap);
const unsigned char *RecordedName(const Stats &s, const SystemStats &y);

/* The digits of n >= 0. */
int DigitCount(uint64_t n);

#endif
