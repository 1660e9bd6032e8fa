/*
 * binkd's log read into sessions: bytes in, as they come (a whole file,
 * or what was appended since the last look), whole sessions out into a
 * SessionTable.  No input or output of its own, so that the tests and
 * the fuzzer give it any bytes.
 *
 * A line is "C DD Mon HH:MM:SS [PID] TEXT", C one of " +-!?", ended by
 * LF or CR LF; any other line, and one longer than kLogLineMost without
 * its end, is no line of binkd's and is passed by.  A '-' line holds what
 * the remote sent, word for word: its SYS, ZYZ, LOC and VER are taken,
 * but it begins, ends and tells nothing else.  A session is the lines of
 * one PID from the line that begins it ("call to ADDR", "incoming
 * session with HOST [IP]", "outgoing session with HOST:PORT") to the
 * line that ends it ("done (...)", or "connection to ADDR failed: WHY"
 * for a call that never connected).  One that never ends ends at its
 * last line, where its PID begins another session or where the log
 * ends; if binkd began ("BEGIN, ..." from any PID) after that line and
 * none of the sessions open then went on, it ends as restarted.  A
 * poll's BEGIN ("binkd -p"), and one some session goes on after (a
 * second binkd that could not start), are runs of binkd beside the one
 * whose sessions they are, and end none.  A '?' or '!'
 * line of a session that is none of these may say why it failed.
 *
 * binkd's lines carry no year.  A line's "era" counts the times the
 * month went down from one line to the next before it (December to
 * January); a line a moment before the one above it at a month's turn
 * (31 Jan after 1 Feb 00:00) is no new year, and 31 Dec after 1 Jan is
 * in the year before.  Years are given once the last line's year is
 * known (DateSessions).
 */
#ifndef ZELGA_BINKD_PARSE_H
#define ZELGA_BINKD_PARSE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table.h"

enum : size_t { kLogLineMost = 8192 };

/* A session not ended yet: its PID's lines so far, its texts as read
 * (kept in the table once it ends). */
struct OpenSession {
	/* Made with its texts' room unwritten: Begin sets what is read. */
	OpenSession() {}
	uint32_t pid;
	uint32_t started;         /* the how-manieth session begun */
	Session s;                /* year holds the era until dated; no texts yet */
	char text[kSessionTexts][kSessionTextMost];
	uint8_t n[kSessionTexts];
	bool called;              /* the address is the one called: the first addr: replaces it */
	uint32_t begun;           /* binkd's BEGIN after its last line (1 on), 0: none */
	int16_t endEra;
	uint8_t endMonth, endDay, endHour, endMinute, endSecond;
};

/* A PID's place in the open sessions; at is -1 where there is none. */
struct PidSlot {
	uint32_t pid;
	int32_t at;
};

/* When a stored session ended, until its years are given. */
struct SessionEnd {
	int16_t era;
	uint8_t month, day, hour, minute, second;
};

struct LogParse {
	SessionTable *table = nullptr;
	std::string carry;        /* a line begun in the bytes before */
	bool dropping = false;    /* in a line too long to be binkd's */
	std::vector<OpenSession> open;
	/* Where each open session's PID is in open: an open-addressed
	 * table, looked at for every line. */
	std::vector<PidSlot> pids;
	uint32_t nStarted = 0;
	/* The stored sessions not dated yet: from `undated`, their start
	 * keys and their ends. */
	int64_t undated = 0;
	std::vector<uint32_t> started;
	std::vector<SessionEnd> ends;
	int16_t era = 0;
	int lastMonth = 0, lastDay = 0;   /* of the last dated line; 0: none yet */
	/* The month before the last new year, until the month goes up again. */
	int stepFrom = 0;
	int64_t nLines = 0;               /* binkd's lines read */
	/* " 26 Dec 04:30:47 [" of the last line read, and what it says. */
	char when[18] = {};
	int whenMonth = 0, whenDay = 0, whenHour = 0, whenMinute = 0, whenSecond = 0;
	int16_t whenEra = 0;
	/* Each BEGIN read (the first is 1): whether a session open at it
	 * went on, so that it was no restart. */
	std::vector<bool> wentOn = std::vector<bool>(1);
	bool yearsKnown = false;
	int yearOfEra0 = 0;
};

void StartLogParse(LogParse &p, SessionTable &t);

/* The bytes that follow those fed before: each whole line is read. */
void FeedLog(LogParse &p, const char *bytes, size_t n);

/* The end of one file of the log: a last line with no line end was cut
 * off, and is dropped; what follows is a new file's first line. */
void EndLogFile(LogParse &p);

/* The end of the log: the sessions still open end as cut off. */
void EndLog(LogParse &p);

/*
 * The sessions stored since the last call dated and put in the order of
 * their first lines; the first call sets the years, the last line read
 * being in lastYear, and later ones follow from it.
 */
void DateSessions(LogParse &p, int lastYear);

/* The month (1 to 12) of the last line read, 0 if none was. */
inline int LastLineMonth(const LogParse &p)
{
	return p.lastMonth;
}

/* Whether the n bytes at line (no line end) are a line of binkd's. */
bool IsLogLine(const char *line, size_t n);

#endif
