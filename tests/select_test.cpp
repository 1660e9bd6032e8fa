/*
 * The selection of calls: the calendar against the C library's timegm,
 * a table of selections over a dozen records made here (the first and
 * last minutes of days, a leap day and a false one, points, zones that
 * share digits, fields at their 16-bit ends, a name that fills its
 * field), the address patterns that must be refused, 5D addresses, the
 * name's text up to 80 characters of UTF-8, the sessions of binkd's log
 * (their AKAs, domains, results and directions), and the WHEN of
 * --since and --until read against a fixed now, the out-of-range from
 * the malformed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "calendar.h"
#include "case_names.h"
#include "fixture.h"
#include "select.h"
#include "when.h"

namespace {

using named_cases::operator<<;

// Packs a call into the fixed-size record the selection code reads. Record gives the bytes as a
// string and exactly sizeof h.byte of them are copied, so that string must be at least as long as
// the record.
Historia Of(const Call &c)
{
	Historia h;
	std::string r = Record(c);
	std::memcpy(h.byte, r.data(), sizeof h.byte);
	return h;
}

// Makes a call from its date, address and name in one line, so the table below reads as rows.
// Nothing is checked here: month 13, hour 24 or -1 goes into the record as given, which the
// false-date rows depend on.
Call At(int year, int month, int day, int hour, int minute, int zone, int net, int node,
	int point, std::string name)
{
	Call c;
	c.year = year, c.month = month, c.day = day, c.hour = hour, c.minute = minute;
	c.zone = zone, c.net = net, c.node = node, c.point = point;
	c.name = std::move(name);
	return c;
}

/* The name that fills its 80 bytes, with no NUL after it in the field. */
const std::string kFullName = std::string(77, 'n') + "xyz";

/* CP437: 0x9a is the capital U with diaeresis, 0x81 the small one. */
const std::vector<Call> kCalls = {
	/* 0 */ At(2024, 2, 29, 0, 0, 2, 341, 12, 0, "Juan Garcia"),
	/* 1 */ At(2024, 2, 29, 23, 59, 2, 341, 12, 1, "B\x9aRO M\x81LLER"),
	/* 2 */ At(2024, 3, 1, 0, 0, 2, 341, 13, 0, "Ana Lopez"),
	/* 3 */ At(2024, 2, 28, 23, 59, 2, 5020, 12, 0, "Ivan Petrov [RU]"),
	/* 4 */ At(2023, 12, 31, 23, 59, 1, 341, 12, 0, "Zone One"),
	/* 5 */ At(2024, 1, 1, 0, 0, 21, 341, 12, 0, "Zone Twenty-one"),
	/* 6 */ At(1900, 2, 29, 12, 0, 2, 341, 12, 0, "Not a leap day"),
	/* 7 */ At(2024, 13, 1, 10, 0, 2, 341, 12, 0, "Month thirteen"),
	/* 8 */ At(2024, 3, 1, 24, 0, 2, 341, 12, 0, "Hour twenty-four"),
	/* 9 */ At(32767, 12, 31, 23, 59, 32767, 32767, 32767, 32767, "Largest"),
	/* 10 */ At(-1, -1, -1, -1, -1, -1, -1, -1, -1, "All ones"),
	/* 11 */ At(2024, 2, 29, 12, 0, 0, 0, 0, 0, kFullName),
};

/* The fixed now of every relative WHEN: the day after a leap day. */
struct tm Now()
{
	// struct tm counts years from 1900 and months from 0, hence the subtractions. The time is 630
	// minutes past midnight, so in the tables -630min would still be today and -631min is 23:59 on
	// 29 February. kNowMinute further down holds the same moment and must change together with
	// this one.
	struct tm t = {};
	t.tm_year = 2024 - 1900;
	t.tm_mon = 3 - 1;
	t.tm_mday = 1;
	t.tm_hour = 10;
	t.tm_min = 30;
	return t;
}

/* ---- the calendar ---- */

int64_t Timegm(int year, int month, int day, int hour, int minute, struct tm *back = nullptr)
{
	// Zeroed so that the seconds are 0 and the result is a whole number of minutes.
	struct tm t = {};
	t.tm_year = year - 1900;
	t.tm_mon = month - 1;
	t.tm_mday = day;
	t.tm_hour = hour;
	t.tm_min = minute;
	// timegm also normalises t in place: 30 February 2024 comes back as 1 March. The caller gets
	// that normalised copy through back and compares it with what it asked for.
	time_t s = timegm(&t);
	if (back)
		*back = t;
	// The division is exact, before 1970 too, since the seconds are a multiple of 60; no rounding
	// of negative times comes into it.
	return static_cast<int64_t>(s) / 60;
}

/* Every field one past its ends too: a date is real exactly when timegm
 * leaves its fields as they were, and then the minutes agree. */
TEST(Calendar, MinuteOfAgreesWithTimegm)
{
	// MinuteOf counts from the start of year 1 and timegm from 1970. This is the distance between
	// the two origins, added to each timegm result before comparing.
	const int64_t epoch = MinuteOf(1970, 1, 1, 0, 0);
	// The short list takes the edges of the leap-year rule (4 is a leap year, 100 is not, 400 is)
	// and the largest year a record holds. The loop after it adds 1580 to 2420, which spans two
	// whole 400-year cycles of the calendar.
	std::vector<int> years = {1, 2, 3, 4, 5, 99, 100, 101, 399, 400, 401, 9999, 32767};
	for (int y = 1580; y <= 2420; y++)
		years.push_back(y);
	// Month 0 and 13 and day 0 and 32 are included, so each field is also tried just outside its
	// range.
	for (int y : years)
		for (int m = 0; m <= 13; m++)
			for (int d = 0; d <= 32; d++) {
				struct tm t;
				int64_t want = Timegm(y, m, d, 0, 0, &t);
				// A date that does not exist is moved by timegm to one that does. For 2023-02-29,
				// t comes back as 1 March, so tm_mon is 2 where m - 1 is 1, and the date counts as
				// false.
				bool isReal = m >= 1 && m <= 12 && t.tm_year == y - 1900 &&
					      t.tm_mon == m - 1 && t.tm_mday == d;
				int64_t got = MinuteOf(y, m, d, 0, 0);
				// A false date must give -1 and not the minute of the date it would roll over to.
				ASSERT_EQ(got, isReal ? want + epoch : -1) << y << "-" << m << "-" << d;
			}
	for (int h = -1; h <= 24; h++)
		for (int mi = -1; mi <= 60; mi++) {
			// Here the ranges are tested directly: timegm would carry 24:00 into the next day and
			// 10:60 into the next hour, while MinuteOf has to refuse both with -1.
			bool isReal = h >= 0 && h <= 23 && mi >= 0 && mi <= 59;
			ASSERT_EQ(MinuteOf(2024, 2, 29, h, mi),
				  isReal ? Timegm(2024, 2, 29, h, mi) + epoch : -1) << h << ":" << mi;
		}
}

TEST(Calendar, OriginAndEnds)
{
	// Minute 0 is the first minute of year 1 and no real date lies below it. That is what leaves
	// -1 free to mean "no such date".
	EXPECT_EQ(MinuteOf(1, 1, 1, 0, 0), 0);
	EXPECT_EQ(MinuteOf(0, 12, 31, 23, 59), -1);
	EXPECT_EQ(MinuteOf(-400, 3, 1, 0, 0), -1);
	/* The largest year a record holds, and the record's fields read signed. */
	EXPECT_EQ(CallMinute(Of(kCalls[9])), MinuteOf(32767, 12, 31, 23, 59));
	// This record holds -1 in each of its number fields, so neither its date nor its time is real.
	EXPECT_EQ(CallMinute(Of(kCalls[10])), -1);
	EXPECT_EQ(CallMinute(Of(kCalls[0])), MinuteOf(2024, 2, 29, 0, 0));
	// The three false dates of the table: 29 February 1900, month 13 and hour 24.
	for (int i : {6, 7, 8})
		EXPECT_EQ(CallMinute(Of(kCalls[i])), -1) << kCalls[i].name;
}

/* The statistics' days, every day of the years above against gmtime:
 * back to the date, the day of the week, and the ISO week strftime
 * gives (%G, %V); a date that is none has no day number. */
TEST(Calendar, DaysAgreeWithGmtime)
{
	// The day number of 1970-01-01, to turn DayNumber's count from year 1 into the days since 1970
	// that gmtime works with.
	const int64_t epochDay = DayNumber(1970, 1, 1);
	std::vector<int> years = {1, 2, 3, 4, 5, 99, 100, 101, 399, 400, 401, 9999, 32767};
	for (int y = 1580; y <= 2420; y++)
		years.push_back(y);
	// DayNumber gives both ends of the year, so a leap year runs through 366 days and a common one
	// through 365, with no table of month lengths in the test.
	for (int y : years)
		for (int64_t day = DayNumber(y, 1, 1); day <= DayNumber(y, 12, 31); day++) {
			// 86400 seconds to a day: the day after epochDay gives 86400, the day before it
			// -86400. Years before 1970 make the time negative, which gmtime_r takes as well.
			time_t at = static_cast<time_t>((day - epochDay) * 86400);
			struct tm t;
			ASSERT_TRUE(gmtime_r(&at, &t)) << day;
			int year, month, dayOfMonth, isoYear, week;
			DayDate(day, year, month, dayOfMonth);
			ASSERT_EQ(year, t.tm_year + 1900) << day;
			ASSERT_EQ(month, t.tm_mon + 1) << day;
			ASSERT_EQ(dayOfMonth, t.tm_mday) << day;
			// The way back: DayNumber of the date that DayDate gave must be the day it came from,
			// so the two functions are each other's inverse over these years.
			ASSERT_EQ(DayNumber(year, month, dayOfMonth), day);
			// tm_wday counts from Sunday as 0, DayOfWeek from Monday as 0. Sunday becomes (0 + 6)
			// % 7 = 6 and Monday (1 + 6) % 7 = 0.
			ASSERT_EQ(DayOfWeek(day), (t.tm_wday + 6) % 7) << day;
			char iso[32];
			ASSERT_GT(strftime(iso, sizeof iso, "%G %V", &t), 0u);
			// The ISO year is not always the year of the date: 1 January 2021 belongs to week 53
			// of 2020. That is why IsoWeek gives a year of its own and it is compared with %G, not
			// %Y.
			IsoWeek(day, isoYear, week);
			// %V always has two digits, so a week below 10 gets a zero in front before the texts
			// are compared.
			ASSERT_EQ(std::to_string(isoYear) + " " + (week < 10 ? "0" : "") + std::to_string(week),
				  iso) << day;
		}
	// Day 0 is 1 January of year 1, and as with the minutes -1 means a date that does not exist.
	EXPECT_EQ(DayNumber(1, 1, 1), 0);
	EXPECT_EQ(DayNumber(2023, 2, 29), -1);
	EXPECT_EQ(DayNumber(0, 12, 31), -1);
}

/* ---- selections ---- */

struct SelectCase {
	// Names the case in the test's output, by way of ByWhat() at the end of the table.
	const char *what;
	std::vector<std::string> addresses;  /* one AddAddressPatterns each */
	const char *since;                   /* nullptr: not given */
	const char *until;
	// Empty for no name selection. A std::string, since some cases build theirs from kFullName.
	std::string name;
	// Must be in ascending order: the test collects indexes from 0 up and compares the two lists
	// as they are.
	std::vector<int> selected;           /* of kCalls */
};

class Selections : public testing::TestWithParam<SelectCase> {};

TEST_P(Selections, SelectTheseRecords)
{
	// Sets up a Selection in the steps the options would take (addresses, since, until, name),
	// then asks Selected about each record in turn and compares the indexes it let through.
	const SelectCase &c = GetParam();
	Selection s;
	// Each string goes in by a call of its own and adds to the patterns already in s, so a case
	// with two strings tests that a later option does not replace an earlier one.
	for (const std::string &a : c.addresses)
		ASSERT_TRUE(AddAddressPatterns(a.c_str(), s)) << a;
	if (c.since) {
		// The false asks for the start of a span: a bare date gives its 00:00. Now() is passed in,
		// so the relative cases do not depend on the day the test is run.
		ASSERT_EQ(ParseWhen(c.since, false, Now(), s.since), WhenRead::kOk) << c.since;
		// ParseWhen only writes the minute. Without this flag the bound would be there but no date
		// would be looked at.
		s.byDate = true;
	}
	if (c.until) {
		// The true asks for the end of a span: a bare date gives its 23:59, which makes "until
		// 2024-02-29" take in record 1 at the last minute of that day.
		ASSERT_EQ(ParseWhen(c.until, true, Now(), s.until), WhenRead::kOk) << c.until;
		s.byDate = true;
	}
	// Called for the empty text too, which selects by no name at all and must be accepted.
	ASSERT_TRUE(SetNameSelection(c.name.c_str(), s));
	std::vector<int> got;
	for (size_t i = 0; i < kCalls.size(); i++)
		if (Selected(Of(kCalls[i]), s))
			got.push_back(static_cast<int>(i));
	EXPECT_EQ(got, c.selected);
}

const std::vector<int> kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// All but 6, 7, 8 and 10, the records whose date or time does not exist.
const std::vector<int> kRealDates = {0, 1, 2, 3, 4, 5, 9, 11};

// Each row gives addresses, since, until, name and the records expected. The false dates 6, 7 and
// 8 turn up in the address rows, since a date is only looked at when one is asked for, and drop
// out as soon as a bound is given. With now at 2024-03-01 10:30, "-1d" is 29 February 10:30:
// record 0 at 00:00 is too early, 11 at 12:00 and 1 at 23:59 are in. "-11h" is 23:30 of that day,
// which leaves 11 out as well.
INSTANTIATE_TEST_SUITE_P(Table, Selections, testing::Values(
	SelectCase{"no selection: every record, false dates too", {}, nullptr, nullptr, "", kAll},

	SelectCase{"2:341/12.0 is the node itself", {"2:341/12.0"}, nullptr, nullptr, "", {0, 6, 7, 8}},
	SelectCase{"2:341/12 is the node and its points", {"2:341/12"}, nullptr, nullptr, "",
		   {0, 1, 6, 7, 8}},
	SelectCase{"2:341 is the net", {"2:341"}, nullptr, nullptr, "", {0, 1, 2, 6, 7, 8}},
	SelectCase{"2:341/* with a star for the node is the net", {"2:341/*"}, nullptr, nullptr, "", {0, 1, 2, 6, 7, 8}},
	SelectCase{"2:* is the zone", {"2:*"}, nullptr, nullptr, "", {0, 1, 2, 3, 6, 7, 8}},
	SelectCase{"341/12 is the node in any zone", {"341/12"}, nullptr, nullptr, "",
		   {0, 1, 4, 5, 6, 7, 8}},
	SelectCase{"341/12.0 is the node itself in any zone", {"341/12.0"}, nullptr, nullptr, "",
		   {0, 4, 5, 6, 7, 8}},
	SelectCase{"star alone is every address", {"*"}, nullptr, nullptr, "", kAll},
	SelectCase{"star in every place is every address", {"*:*/*.*"}, nullptr, nullptr, "", kAll},
	SelectCase{"star for the net: node 12 of any net", {"*/12"}, nullptr, nullptr, "",
		   {0, 1, 3, 4, 5, 6, 7, 8}},
	SelectCase{"star for zone and node: point 1", {"*:341/*.1"}, nullptr, nullptr, "", {1}},
	SelectCase{"star for the net within a zone", {"2:*/12.0"}, nullptr, nullptr, "",
		   {0, 3, 6, 7, 8}},
	SelectCase{"zone 1 is not zone 21", {"1:341/12"}, nullptr, nullptr, "", {4}},
	SelectCase{"zeros are numbers, not any", {"0:0/0.0"}, nullptr, nullptr, "", {11}},
	SelectCase{"the largest numbers", {"32767:32767/32767.32767"}, nullptr, nullptr, "", {9}},
	SelectCase{"leading zeros", {"00002:0341/012.00"}, nullptr, nullptr, "", {0, 6, 7, 8}},
	SelectCase{"patterns by a comma: any matches", {"2:5020/12,1:*"}, nullptr, nullptr, "", {3, 4}},
	SelectCase{"patterns in two options add up", {"2:5020/12", "1:*"}, nullptr, nullptr, "", {3, 4}},
	SelectCase{"a pattern that matches nothing", {"3:*"}, nullptr, nullptr, "", {}},
	SelectCase{"a 5D node: the domain passed by, the file has none", {"2:341/12@fidonet"}, nullptr,
		   nullptr, "", {0, 1, 6, 7, 8}},
	SelectCase{"a 5D zone among 4D patterns", {"1:*@othernet,2:5020/12"}, nullptr, nullptr, "",
		   {3, 4}},

	SelectCase{"since a date: from its first minute", {}, "2024-02-29", nullptr, "", {0, 1, 2, 9, 11}},
	SelectCase{"until a date: the whole of that day", {}, nullptr, "2024-02-29", "",
		   {0, 1, 3, 4, 5, 11}},
	SelectCase{"since and until one date: that day", {}, "2024-02-29", "2024-02-29", "", {0, 1, 11}},
	SelectCase{"until the last minute of a day", {}, nullptr, "2024-02-28 23:59", "", {3, 4, 5}},
	SelectCase{"until the first minute of a day", {}, nullptr, "2024-02-29T00:00", "", {0, 3, 4, 5}},
	SelectCase{"since and until one minute", {}, "2024-02-28 23:59", "2024-02-28T23:59", "", {3}},
	SelectCase{"across the end of a year", {}, "2023-12-31 23:59", "2024-01-01 00:00", "", {4, 5}},
	SelectCase{"since after until: nothing", {}, "2024-03-01", "2024-02-29", "", {}},
	SelectCase{"since year 1: every real date and no false one", {}, "0001-01-01", nullptr, "",
		   kRealDates},
	SelectCase{"until 9999: every real date before it", {}, nullptr,
		   "9999-12-31", "", {0, 1, 2, 3, 4, 5, 11}},
	SelectCase{"since yesterday", {}, "yesterday", nullptr, "", {0, 1, 2, 9, 11}},
	SelectCase{"until yesterday: all of it", {}, nullptr, "yesterday", "", {0, 1, 3, 4, 5, 11}},
	SelectCase{"since today", {}, "today", nullptr, "", {2, 9}},
	SelectCase{"until today: all of it", {}, nullptr, "today", "", {0, 1, 2, 3, 4, 5, 11}},
	SelectCase{"since one day ago, to the minute", {}, "-1d", nullptr, "", {1, 2, 9, 11}},
	SelectCase{"since eleven hours ago, across midnight", {}, "-11h", nullptr, "", {1, 2, 9}},
	SelectCase{"until eleven hours ago", {}, nullptr, "-11h", "", {0, 3, 4, 5, 11}},
	SelectCase{"since now", {}, "now", nullptr, "", {9}},
	SelectCase{"until now", {}, nullptr, "now", "", {0, 1, 2, 3, 4, 5, 11}},
	SelectCase{"since 631 minutes ago, the last minute of yesterday", {}, "-631min", nullptr, "",
		   {1, 2, 9}},
	SelectCase{"since two weeks ago", {}, "-2w", nullptr, "", {0, 1, 2, 3, 9, 11}},
	SelectCase{"until a week from now", {}, nullptr, "+1w", "", {0, 1, 2, 3, 4, 5, 11}},
	SelectCase{"since a day from now", {}, "+1d", nullptr, "", {9}},

	SelectCase{"name: ASCII letters without case", {}, nullptr, nullptr, "jUAN g", {0}},
	SelectCase{"name: in more than one record", {}, nullptr, nullptr, "zone", {4, 5}},
	SelectCase{"name: other bytes as they are, letters beside them folded", {}, nullptr, nullptr,
		   "b\x9aro m\x81", {1}},
	SelectCase{"name: brackets are no letters", {}, nullptr, nullptr, "[ru]", {3}},
	SelectCase{"name: brackets do not fold to braces", {}, nullptr, nullptr, "{ru}", {}},
	SelectCase{"name: bytes from 0x80 up are not case-folded", {}, nullptr, nullptr, "b\x81ro", {}},
	SelectCase{"name: at the very end of a full field", {}, nullptr, nullptr, "xyz", {11}},
	SelectCase{"name: the whole of a full field", {}, nullptr, nullptr, kFullName, {11}},
	SelectCase{"name: nothing past the field's 80 bytes", {}, nullptr, nullptr, "xyz\xee", {}},
	SelectCase{"name: longer than the name", {}, nullptr, nullptr, "Juan Garcia!", {}},
	SelectCase{"name: a full field and a byte past it", {}, nullptr, nullptr, kFullName + "z", {}},

	SelectCase{"address, date and name together", {"2:341/12"}, "2024-02-29", nullptr, "m", {1}},
	SelectCase{"a false date fails a date selection its address passes", {"2:341/12.0"},
		   nullptr, "9999-12-31", "", {0}},
	SelectCase{"every address and every date: the false dates still fail", {"*"}, "0001-01-01",
		   nullptr, "", kRealDates}),
	ByWhat());

/* A date selection given with no bound still refuses a false date. */
TEST(Selections, ADateSelectionWithNoBoundStillRefusesFalseDates)
{
	// The bounds stay as a new Selection has them. They must be wide enough for each real date,
	// since record 9 in the year 32767 is expected to pass; only the records whose date does not
	// exist fall out.
	Selection s;
	s.byDate = true;
	std::vector<int> got;
	for (size_t i = 0; i < kCalls.size(); i++)
		if (Selected(Of(kCalls[i]), s))
			got.push_back(static_cast<int>(i));
	EXPECT_EQ(got, kRealDates);
}

/* ---- sessions (binkd's log) ---- */

struct LoggedSession {
	// The addresses as logged, parted by blanks, the main one first and then the AKAs. Empty when
	// the session has none.
	const char *addresses;
	SessionDirection direction;
	SessionResult result;
	Call record;  /* what reading the call puts in the record */
};

/* In the record, the main address's numbers (0 when unknown) and the
 * system name, as the log's source fills it. */
Call Logged(int day, int zone, int net, int node, int point, std::string name)
{
	// Only the day varies, always at 12:00 in March 2024. Session i gets day i + 1, so "since
	// 2024-03-05" starts at session 4.
	return At(2024, 3, day, 12, 0, zone, net, node, point, std::move(name));
}

// Short names for the tables. These belong to the session's direction and result; WhenRead has a
// kOk of its own, which the tests write out in full.
const SessionDirection kIn = SessionDirection::kIn, kOut = SessionDirection::kOut;
const SessionResult kOk = SessionResult::kOk, kFailed = SessionResult::kFailed;

// Session 0 has AKAs in two domains, 2 has no address at all, and 4 has the same node as 0 under
// another domain. The words of 6 are broken in different ways: the first three are no addresses,
// while 99999:1/1@fidonet has a zone past 32767 that only a star can match. Its record keeps
// zeros, and patterns must not match those in place of the logged words.
const std::vector<LoggedSession> kSessions = {
	/* 0 */ {"2:5020/1@fidonet 2:5020/11@fidonet 21:1/100@fsxnet", kOut, kOk,
		 Logged(1, 2, 5020, 1, 0, "Node One")},
	/* 1 */ {"2:5020/2.1@FidoNet", kIn, kFailed, Logged(2, 2, 5020, 2, 1, "Point Two")},
	/* 2 */ {"", kIn, kOk, Logged(3, 0, 0, 0, 0, "")},
	/* 3 */ {"2:5020/9@fidonet", kOut, kFailed, Logged(4, 2, 5020, 9, 0, "")},
	/* 4 */ {"1:234/5 2:5020/1.0@othernet", kIn, kOk, Logged(5, 1, 234, 5, 0, "No Domain")},
	/* 5 */ {"3:33/3@fidonetwork", kOut, kOk, Logged(6, 3, 33, 3, 0, "Long Domain")},
	/* 6 */ {"garbage 2:5020/1x 2:5020/7@ 99999:1/1@fidonet", kIn, kOk,
		 Logged(7, 0, 0, 0, 0, "Odd Words")},
};

// One row of the session table. A nullptr leaves that part of the selection unset, so a row asks
// only for what it names.
struct SessionSelectCase {
	const char *what;
	const char *addresses;   /* nullptr: no address selection */
	const char *result;      /* "ok", "failed" or nullptr */
	const char *direction;   /* "in", "out" or nullptr */
	const char *since;
	std::string name;
	std::vector<int> selected;  /* of kSessions */
};

class SessionSelections : public testing::TestWithParam<SessionSelectCase> {};

TEST_P(SessionSelections, SelectTheseSessions)
{
	// Builds the selection from the row, then gives CallSelected each session with its record. The
	// addresses, direction and result come from the session; the date and the name come from the
	// record.
	const SessionSelectCase &c = GetParam();
	Selection s;
	// Left out altogether when not given: an empty text is a malformed pattern list, and
	// AddAddressPatterns would refuse it.
	if (c.addresses) {
		ASSERT_TRUE(AddAddressPatterns(c.addresses, s)) << c.addresses;
	}
	if (c.result) {
		// The flag goes with the value: result alone would not be looked at, as in the selections
		// by date.
		s.byResult = true;
		s.result = std::strcmp(c.result, "ok") == 0 ? kOk : kFailed;
	}
	if (c.direction) {
		s.byDirection = true;
		s.direction = std::strcmp(c.direction, "in") == 0 ? kIn : kOut;
	}
	if (c.since) {
		ASSERT_EQ(ParseWhen(c.since, false, Now(), s.since), WhenRead::kOk) << c.since;
		s.byDate = true;
	}
	ASSERT_TRUE(SetNameSelection(c.name.c_str(), s));
	// Selecting tells whether anything is asked for. It has to be true for each row that expects
	// fewer sessions than there are; a row that expects them all may go either way.
	EXPECT_TRUE(Selecting(s) || c.selected.size() == kSessions.size());
	std::vector<int> got;
	for (size_t i = 0; i < kSessions.size(); i++) {
		const LoggedSession &l = kSessions[i];
		Session x = {};
		x.addresses = l.addresses;
		// Each text is set to an empty string, so none is left null. The system name stays empty
		// here although the "DOMAIN" row finds sessions 4 and 5 by it: that name is read from the
		// record.
		x.system = x.sysop = x.location = x.mailer = x.host = x.ip = "";
		x.direction = l.direction;
		x.result = l.result;
		// A session goes with the record, so address patterns are tried on the logged addresses
		// and not on the record's four numbers.
		if (CallSelected(Of(l.record), &x, s))
			got.push_back(static_cast<int>(i));
	}
	EXPECT_EQ(got, c.selected);
}

INSTANTIATE_TEST_SUITE_P(Table, SessionSelections, testing::Values(
	SessionSelectCase{"no selection: every session", nullptr, nullptr, nullptr, nullptr, "",
			  {0, 1, 2, 3, 4, 5, 6}},
	SessionSelectCase{"an AKA, not only the main address", "2:5020/11", nullptr, nullptr, nullptr,
			  "", {0}},
	SessionSelectCase{"an AKA in another zone and domain", "21:1/100@fsxnet", nullptr, nullptr,
			  nullptr, "", {0}},
	SessionSelectCase{"a node and its points, any domain", "2:5020/1", nullptr, nullptr, nullptr,
			  "", {0, 4}},
	SessionSelectCase{"a node in one domain", "2:5020/1@fidonet", nullptr, nullptr, nullptr, "",
			  {0}},
	SessionSelectCase{"the other domain's node", "2:5020/1@othernet", nullptr, nullptr, nullptr,
			  "", {4}},
	SessionSelectCase{"a domain in either case, the pattern's or the address's", "*@FIDONET",
			  nullptr, nullptr, nullptr, "", {0, 1, 3, 6}},
	SessionSelectCase{"a domain is whole, not the start of a longer one", "3:*@fidonet",
			  nullptr, nullptr, nullptr, "", {}},
	SessionSelectCase{"an address with no domain has none a pattern asks for",
			  "1:234/5@fidonet", nullptr, nullptr, nullptr, "", {}},
	SessionSelectCase{"the same address with no domain in the pattern", "1:234/5", nullptr,
			  nullptr, nullptr, "", {4}},
	SessionSelectCase{"a point as logged", "2:5020/2.1", nullptr, nullptr, nullptr, "", {1}},
	SessionSelectCase{"a point left out of the log is point 0", "2:5020/9.0", nullptr, nullptr,
			  nullptr, "", {3}},
	SessionSelectCase{"a point is not its node", "2:5020/2.0", nullptr, nullptr, nullptr, "", {}},
	SessionSelectCase{"star: any session with an address", "*", nullptr, nullptr, nullptr, "",
			  {0, 1, 3, 4, 5, 6}},
	SessionSelectCase{"words that are no address (an '@' with no domain) match nothing", "2:5020/*", nullptr, nullptr,
			  nullptr, "", {0, 1, 3, 4}},
	SessionSelectCase{"a number past 32767: only a star for it", "*:1/1", nullptr, nullptr,
			  nullptr, "", {6}},
	SessionSelectCase{"patterns by a comma: any matches any address",
			  "21:*@fsxnet,1:234/5", nullptr, nullptr, nullptr, "", {0, 4}},

	SessionSelectCase{"result ok", nullptr, "ok", nullptr, nullptr, "", {0, 2, 4, 5, 6}},
	SessionSelectCase{"result failed", nullptr, "failed", nullptr, nullptr, "", {1, 3}},
	SessionSelectCase{"direction in", nullptr, nullptr, "in", nullptr, "", {1, 2, 4, 6}},
	SessionSelectCase{"direction out", nullptr, nullptr, "out", nullptr, "", {0, 3, 5}},
	SessionSelectCase{"failed and out", nullptr, "failed", "out", nullptr, "", {3}},
	SessionSelectCase{"an address and a result", "2:5020/*", "ok", nullptr, nullptr, "", {0, 4}},
	SessionSelectCase{"an AKA and a direction", "2:5020/11", nullptr, "in", nullptr, "", {}},

	SessionSelectCase{"since a date, the session's start", nullptr, nullptr, nullptr,
			  "2024-03-05", "", {4, 5, 6}},
	SessionSelectCase{"name: the system name, letters in either case", nullptr, nullptr,
			  nullptr, nullptr, "DOMAIN", {4, 5}},
	SessionSelectCase{"name, date, direction and address together", "3:*", nullptr,
			  "out", "2024-03-02", "long", {5}}),
	ByWhat());

/* A history file's call: its record alone, as Selected has it, whatever
 * is asked of sessions. */
TEST(SessionSelections, NoSessionIsTheRecordAlone)
{
	// s asks for a result and for a domain, d for a direction. A call with no session has none of
	// these, and they must not shut it out.
	Selection s;
	EXPECT_FALSE(Selecting(s));
	s.byResult = true;
	s.result = kFailed;
	EXPECT_TRUE(Selecting(s));
	Selection d;
	d.byDirection = true;
	EXPECT_TRUE(Selecting(d));
	ASSERT_TRUE(AddAddressPatterns("2:341/12@fidonet", s));
	// With a null session s gives what Selected gives, so the zone, net and node still count. d
	// has nothing but the direction, so each record passes, those with false dates too.
	for (size_t i = 0; i < kCalls.size(); i++) {
		const Historia h = Of(kCalls[i]);
		EXPECT_EQ(CallSelected(h, nullptr, s), Selected(h, s)) << i;
		EXPECT_TRUE(CallSelected(h, nullptr, d)) << i;
	}
}

/* ---- the patterns themselves ---- */

struct ParsedCase {
	const char *what;
	const char *text;
	// -1 stands for any number, whether the part was a star or was left out. The domain is "" when
	// the pattern has none.
	AddressPattern want;
};

class Patterns : public testing::TestWithParam<ParsedCase> {};

TEST_P(Patterns, ReadAsThisPattern)
{
	Selection s;
	ASSERT_TRUE(AddAddressPatterns(GetParam().text, s));
	// One text without a comma must make one pattern, in the first place of a new selection.
	ASSERT_EQ(s.nPatterns, 1);
	const AddressPattern &a = s.patterns[0], &w = GetParam().want;
	EXPECT_EQ(a.zone, w.zone);
	EXPECT_EQ(a.net, w.net);
	EXPECT_EQ(a.node, w.node);
	EXPECT_EQ(a.point, w.point);
	// The domain is compared as a C string, so it must end in a NUL, a domain of the full eight
	// characters included.
	EXPECT_STREQ(a.domain, w.domain);
}

// What is left out is -1 and not 0: "2:341/12" keeps point -1 and so matches the points of the
// node, "2:341/12.0" keeps point 0 and does not. Without a colon the number before the slash is
// the net, so "341/12" has zone -1. Domains are stored in lower case, whatever case they were
// given in.
INSTANTIATE_TEST_SUITE_P(Accepted, Patterns, testing::Values(
	ParsedCase{"all four", "2:341/12.0", {2, 341, 12, 0, ""}},
	ParsedCase{"point left out", "2:341/12", {2, 341, 12, -1, ""}},
	ParsedCase{"node left out", "2:341", {2, 341, -1, -1, ""}},
	ParsedCase{"node a star", "2:341/*", {2, 341, -1, -1, ""}},
	ParsedCase{"net a star", "2:*", {2, -1, -1, -1, ""}},
	ParsedCase{"zone left out", "341/12", {-1, 341, 12, -1, ""}},
	ParsedCase{"zone left out, with a point", "341/12.3", {-1, 341, 12, 3, ""}},
	ParsedCase{"a star alone", "*", {-1, -1, -1, -1, ""}},
	ParsedCase{"stars between numbers", "*:341/*.7", {-1, 341, -1, 7, ""}},
	ParsedCase{"a 5D node", "2:341/12@fidonet", {2, 341, 12, -1, "fidonet"}},
	ParsedCase{"a 5D point", "2:341/12.3@fidonet", {2, 341, 12, 3, "fidonet"}},
	ParsedCase{"a 5D net with a star", "2:341/*@fidonet", {2, 341, -1, -1, "fidonet"}},
	ParsedCase{"a 5D zone", "2:*@othernet", {2, -1, -1, -1, "othernet"}},
	ParsedCase{"a 5D net", "2:341@fidonet", {2, 341, -1, -1, "fidonet"}},
	ParsedCase{"a domain in capitals, kept in lower case", "2:341/12@FidoNet",
		   {2, 341, 12, -1, "fidonet"}},
	ParsedCase{"a domain of eight with every kind of character", "2:*@a-b_c.9Z",
		   {2, -1, -1, -1, "a-b_c.9z"}},
	ParsedCase{"a domain of one", "21:*@z", {21, -1, -1, -1, "z"}},
	ParsedCase{"a star with a domain", "*@fidonet", {-1, -1, -1, -1, "fidonet"}},
	ParsedCase{"no zone with a domain", "341/12@fidonet", {-1, 341, 12, -1, "fidonet"}}),
	ByWhat());

/* Each pattern of a list keeps its own domain, or none. */
TEST(Patterns, DomainsOfAListEachTheirOwn)
{
	// The middle pattern has no domain and stands after one that has: its domain must be empty and
	// not carried over from the pattern before.
	Selection s;
	ASSERT_TRUE(AddAddressPatterns("2:341/12@fidonet,2:5020/1,1:*@othernet", s));
	ASSERT_EQ(s.nPatterns, 3);
	EXPECT_STREQ(s.patterns[0].domain, "fidonet");
	EXPECT_STREQ(s.patterns[1].domain, "");
	EXPECT_STREQ(s.patterns[2].domain, "othernet");
	EXPECT_EQ(s.patterns[2].zone, 1);
}

struct RefusedCase {
	const char *what;
	// A std::string, as one case is put together at run time from thirty nines.
	std::string text;
};

class BadPatterns : public testing::TestWithParam<RefusedCase> {};

/* Refused whole, the patterns given before kept as they were. */
TEST_P(BadPatterns, AreRefusedAndChangeNothing)
{
	Selection s;
	// One good pattern first, so that the test also sees whether a refusal disturbs what was
	// accepted earlier.
	ASSERT_TRUE(AddAddressPatterns("1:1/1", s));
	// Fills the places not yet in use with a known byte. A refused text that wrote a pattern there
	// before failing would leave the count right but change these bytes. It counts on
	// AddressPattern being plain data that may be overwritten by memset.
	std::memset(&s.patterns[1], 0x5a, sizeof s.patterns - sizeof s.patterns[0]);
	// Taken after the fill, so the copy holds the filled places as well.
	Selection before = s;
	EXPECT_FALSE(AddAddressPatterns(GetParam().text.c_str(), s));
	EXPECT_EQ(s.nPatterns, 1);
	// Compares the whole array, not just the pattern in use. "2:341/13,2:341/" is the case that
	// needs it: its first pattern is good, and must still not be written to the second place when
	// the last one fails.
	EXPECT_EQ(std::memcmp(s.patterns, before.patterns, sizeof s.patterns), 0);
}

// Each text is refused whole. A lone "2" could be a zone or a net, so it is not guessed at. 32768
// is the first number past the largest accepted, and the thirty nines are more digits than an
// integer holds, so the range has to be watched while the digits are read. Blanks are refused
// wherever they stand, after a comma as well.
INSTANTIATE_TEST_SUITE_P(Malformed, BadPatterns, testing::Values(
	RefusedCase{"empty", ""},
	RefusedCase{"a colon alone", ":"},
	RefusedCase{"zone and nothing", "2:"},
	RefusedCase{"net and a slash", "2:341/"},
	RefusedCase{"node and a dot", "2:341/12."},
	RefusedCase{"a letter", "a:1/2"},
	RefusedCase{"a hex number", "0x2:1/2"},
	RefusedCase{"a fifth element", "2:341/12.0.1"},
	RefusedCase{"two colons", "2:341:12"},
	RefusedCase{"two slashes", "2:341/12/1"},
	RefusedCase{"a number past 32767", "32768:1/1"},
	RefusedCase{"a number past 16 bits", "99999:1/1"},
	RefusedCase{"a very long number", "2:341/" + std::string(30, '9')},
	RefusedCase{"a negative number", "-1:1/1"},
	RefusedCase{"a sign", "+2:341/12"},
	RefusedCase{"a lone number: zone or net", "2"},
	RefusedCase{"a node with a point and no net", "12.1"},
	RefusedCase{"a slash first", "/12"},
	RefusedCase{"a colon first", ":341/12"},
	RefusedCase{"a star and a dot", "*.*"},
	RefusedCase{"a star beside a digit", "2*:341"},
	RefusedCase{"a digit after a star", "2:3*"},
	RefusedCase{"two stars", "**"},
	RefusedCase{"an empty domain", "2:341/12@"},
	RefusedCase{"a domain of nine", "2:341/12@fidonet12"},
	RefusedCase{"a blank in a domain", "2:*@fido net"},
	RefusedCase{"a slash in a domain", "2:*@fido/net"},
	RefusedCase{"a colon in a domain", "2:*@fido:net"},
	RefusedCase{"two domains", "2:*@fidonet@othernet"},
	RefusedCase{"a letter beyond ASCII in a domain", "2:*@fidon\xc3\xa9t"},
	RefusedCase{"a domain alone", "@fidonet"},
	RefusedCase{"a domain before the address", "fidonet@2:341/12"},
	RefusedCase{"the node after the domain", "2:341@fidonet/12"},
	RefusedCase{"a domain after a cut-short pattern", "2:341/@fidonet"},
	RefusedCase{"a domain and a comma at the end", "2:341/12@fidonet,"},
	RefusedCase{"a blank before", " 2:341/12"},
	RefusedCase{"a blank after", "2:341/12 "},
	RefusedCase{"a blank inside", "2: 341/12"},
	RefusedCase{"a blank after a comma", "2:341/12, 2:341/13"},
	RefusedCase{"a comma at the end", "2:341/12,"},
	RefusedCase{"a comma first", ",2:341/12"},
	RefusedCase{"two commas", "2:341/12,,2:341/13"},
	RefusedCase{"a good pattern then a bad one", "2:341/13,2:341/"},
	RefusedCase{"a semicolon for the comma", "2:341/12;2:341/13"}),
	ByWhat());

// A list of n patterns with a different zone in each: Many(3) is "0:*,1:*,2:*". The comma goes
// before each pattern but the first, as one at the end would be refused.
std::string Many(int n)
{
	std::string t;
	for (int i = 0; i < n; i++)
		t += (i ? "," : "") + std::to_string(i) + ":*";
	return t;
}

TEST(Patterns, AtMostThirtyTwoInAll)
{
	Selection s;
	EXPECT_TRUE(AddAddressPatterns(Many(kMaxPatterns).c_str(), s));
	EXPECT_EQ(s.nPatterns, kMaxPatterns);
	// The zone of pattern i is i, so the last place shows that the list was kept in order and to
	// its end.
	EXPECT_EQ(s.patterns[kMaxPatterns - 1].zone, kMaxPatterns - 1);

	Selection t;
	// One pattern too many refuses the whole list, and none of those that would have fitted is
	// kept.
	EXPECT_FALSE(AddAddressPatterns(Many(kMaxPatterns + 1).c_str(), t));
	EXPECT_EQ(t.nPatterns, 0);

	/* Over several options: the one that would pass the count is refused
	 * whole, and what fits is still taken. */
	Selection u;
	// 30 patterns and 3 more would make 33, so the second text is refused and the count stays at
	// 30. The two patterns after it make exactly 32, which is kMaxPatterns.
	ASSERT_TRUE(AddAddressPatterns(Many(30).c_str(), u));
	EXPECT_FALSE(AddAddressPatterns("1:1,2:2,3:3", u));
	EXPECT_EQ(u.nPatterns, 30);
	EXPECT_TRUE(AddAddressPatterns("1:1,2:2", u));
	EXPECT_EQ(u.nPatterns, kMaxPatterns);
	// With each place taken even a single star is refused, though it would match every address.
	EXPECT_FALSE(AddAddressPatterns("*", u));
	EXPECT_EQ(u.nPatterns, kMaxPatterns);
}

/* Room for 80 characters of UTF-8 at their longest, four bytes each. */
TEST(Names, AtMostEightyCharactersOfUtf8)
{
	// 80 characters of four bytes each, 320 bytes in all, the longest text the name may have;
	// s.name needs room for its NUL besides.
	std::string most;
	for (int i = 0; i < 80; i++)
		most += "\xf0\x9f\x98\x80";
	// 40 times two letters of two bytes each: 80 characters in 160 bytes. The limit is on
	// characters, so a field of 80 bytes would be too short for this text.
	std::string spanish;
	for (int i = 0; i < 40; i++)
		spanish += "\xc3\xb1\xc3\x91";   /* ñÑ */
	Selection s;
	EXPECT_TRUE(SetNameSelection(spanish.c_str(), s));
	EXPECT_EQ(std::string(s.name), spanish);
	EXPECT_TRUE(SetNameSelection(most.c_str(), s));
	EXPECT_EQ(std::string(s.name), most);
	// The 81st character is refused though it is only one byte, and the name set before stays as
	// it was.
	EXPECT_FALSE(SetNameSelection((most + "z").c_str(), s));
	EXPECT_EQ(std::string(s.name), most);
	// The empty text is accepted and clears the name, which takes the name out of the selection.
	EXPECT_TRUE(SetNameSelection("", s));
	EXPECT_EQ(s.name[0], 0);
}

/* A folder of the names' characters stands for the bytes when set; a new
 * text drops it and the folded text that went with the old one. */
int UpperAsciiFolder(const unsigned char *name, uint32_t *out)
{
	// Writes one number for each byte up to the NUL or the end of the field, whichever is first,
	// and returns how many. out must have room for kNameSize of them.
	int n = 0;
	// A small letter becomes its capital, 'u' (0x75) giving 'U' (0x55). Other bytes are moved up
	// by 0x10000, so a real 'U' gives 0x10055 and the two can't be taken for each other. No
	// comparison of bytes, with or without case, would give the same matches.
	for (; n < kNameSize && name[n]; n++)
		out[n] = name[n] >= 'a' && name[n] <= 'z' ? name[n] - 32u : name[n] + 0x10000u;
	return n;
}

TEST(Names, AFolderComparesCharactersInsteadOfBytes)
{
	Selection s;
	// The text has to be set before the folder, since SetNameSelection drops the folder. By its
	// bytes "x" would find record 11; that the test expects record 0 shows that the folded text is
	// used instead.
	ASSERT_TRUE(SetNameSelection("x", s));
	s.foldName = UpperAsciiFolder;
	// What the folder makes of "Ju": the capital J moved up by 0x10000, the small u as a plain
	// 'U'. nFolded tells how many entries of folded count.
	s.folded[0] = 0x10000u + 'J';
	s.folded[1] = 'U';
	s.nFolded = 2;
	std::vector<int> got;
	for (size_t i = 0; i < kCalls.size(); i++)
		if (Selected(Of(kCalls[i]), s))
			got.push_back(static_cast<int>(i));
	EXPECT_EQ(got, (std::vector<int>{0})) << "Juan alone has a capital J then a small u";

	// A new text must not be compared through the old folded one. With both cleared the search is
	// by bytes again, and "zone" finds "Zone One".
	ASSERT_TRUE(SetNameSelection("zone", s));
	EXPECT_EQ(s.foldName, nullptr);
	EXPECT_EQ(s.nFolded, 0);
	EXPECT_TRUE(Selected(Of(kCalls[4]), s));
}

/* ---- WHEN ---- */

struct WhenCase {
	const char *what;
	// A std::string, since some rows compute their offset from kNowMinute.
	std::string text;
	// Passed on to ParseWhen: true reads the text as an end, false as a start. It matters only for
	// texts that name a whole day.
	bool until;
	int64_t want;  /* kMalformed, kOutOfRange: refused so */
};

// Negative, so that they can't be mistaken for an expected minute: the lowest real one is 0, the
// first of year 1.
const int64_t kMalformed = -1, kOutOfRange = -2;

class When : public testing::TestWithParam<WhenCase> {};

TEST_P(When, ReadsAsThisMinute)
{
	const WhenCase &c = GetParam();
	// A value no row expects. It is put into got beforehand to show whether ParseWhen writes there
	// when it refuses.
	const int64_t kUntouched = 123456789;
	int64_t got = kUntouched;
	WhenRead read = ParseWhen(c.text.c_str(), c.until, Now(), got);
	if (c.want < 0) {
		// The two refusals are told apart. When this fails, the message says whether the text was
		// accepted or refused for the other reason.
		EXPECT_EQ(read, c.want == kMalformed ? WhenRead::kMalformed : WhenRead::kOutOfRange)
			<< (read == WhenRead::kOk ? "taken" : "refused the other way");
		// On a refusal the caller's minute must be left alone, so a bound set earlier is not lost.
		EXPECT_EQ(got, kUntouched);
	} else {
		EXPECT_EQ(read, WhenRead::kOk);
		EXPECT_EQ(got, c.want);
	}
}

// The minute of Now(), from which the expected values of the relative rows are worked out. If the
// two differ, those rows fail.
const int64_t kNowMinute = MinuteOf(2024, 3, 1, 10, 30);
// The last minute ParseWhen accepts. Records can lie beyond it, up to the year 32767, but no WHEN
// can name a moment there.
const int64_t kLastMinute = MinuteOf(9999, 12, 31, 23, 59);

std::string Ahead(int64_t minutes)
{
	// The offset as ParseWhen reads it: Ahead(5) is "+5min".
	return "+" + std::to_string(minutes) + "min";
}

// Only a bare date, "today" and "yesterday" change with until, from 00:00 to 23:59; an offset is
// the same minute in both. "-3d" from 1 March passes 29 and 28 February and lands on the 27th.
// Going back kNowMinute minutes gives exactly 0, and one more is out of range. The form is judged
// before the size: "-99999999999999999999x" is malformed for its unit, while the same digits with
// "d" are out of range. "+417000w" is 2919000 days, some 7990 years, and so ends past 9999.
INSTANTIATE_TEST_SUITE_P(Values, When, testing::Values(
	WhenCase{"a date in since is its first minute", "2024-02-29", false, MinuteOf(2024, 2, 29, 0, 0)},
	WhenCase{"a date in until is its last minute", "2024-02-29", true, MinuteOf(2024, 2, 29, 23, 59)},
	WhenCase{"a date and time with a blank", "2024-02-29 13:05", false, MinuteOf(2024, 2, 29, 13, 5)},
	WhenCase{"a date and time in until is that minute", "2024-02-29 13:05", true,
		 MinuteOf(2024, 2, 29, 13, 5)},
	WhenCase{"a date and time with a T", "2024-02-29T13:05", true, MinuteOf(2024, 2, 29, 13, 5)},
	WhenCase{"midnight in until is the first minute", "2024-02-29 00:00", true,
		 MinuteOf(2024, 2, 29, 0, 0)},
	WhenCase{"the first day of year 1", "0001-01-01", false, 0},
	WhenCase{"the last minute of year 9999", "9999-12-31 23:59", false,
		 MinuteOf(9999, 12, 31, 23, 59)},
	WhenCase{"2000 is a leap year", "2000-02-29", false, MinuteOf(2000, 2, 29, 0, 0)},
	WhenCase{"today in since", "today", false, MinuteOf(2024, 3, 1, 0, 0)},
	WhenCase{"today in until", "today", true, MinuteOf(2024, 3, 1, 23, 59)},
	WhenCase{"yesterday in since, a leap day", "yesterday", false, MinuteOf(2024, 2, 29, 0, 0)},
	WhenCase{"yesterday in until", "yesterday", true, MinuteOf(2024, 2, 29, 23, 59)},
	WhenCase{"-0d is now", "-0d", false, kNowMinute},
	WhenCase{"-0h in until is now too", "-0h", true, kNowMinute},
	WhenCase{"-3d across a leap day", "-3d", false, MinuteOf(2024, 2, 27, 10, 30)},
	WhenCase{"-3d in until is the same minute", "-3d", true, MinuteOf(2024, 2, 27, 10, 30)},
	WhenCase{"-5h", "-5h", false, MinuteOf(2024, 3, 1, 5, 30)},
	WhenCase{"-11h across midnight", "-11h", true, MinuteOf(2024, 2, 29, 23, 30)},
	WhenCase{"-48h is two days", "-48h", false, MinuteOf(2024, 2, 28, 10, 30)},
	WhenCase{"-366d is a leap year back", "-366d", false, MinuteOf(2023, 3, 1, 10, 30)},
	WhenCase{"-Nd with leading zeros", "-007d", false, MinuteOf(2024, 2, 23, 10, 30)},
	WhenCase{"now in since", "now", false, kNowMinute},
	WhenCase{"now in until is the same minute", "now", true, kNowMinute},
	WhenCase{"-30min", "-30min", false, MinuteOf(2024, 3, 1, 10, 0)},
	WhenCase{"-631min across midnight", "-631min", true, MinuteOf(2024, 2, 29, 23, 59)},
	WhenCase{"-2w across a leap day", "-2w", false, MinuteOf(2024, 2, 16, 10, 30)},
	WhenCase{"+5min", "+5min", false, MinuteOf(2024, 3, 1, 10, 35)},
	WhenCase{"+1h", "+1h", true, MinuteOf(2024, 3, 1, 11, 30)},
	WhenCase{"+2d", "+2d", false, MinuteOf(2024, 3, 3, 10, 30)},
	WhenCase{"+1w", "+1w", true, MinuteOf(2024, 3, 8, 10, 30)},
	WhenCase{"+0min is now", "+0min", false, kNowMinute},
	WhenCase{"-0w is now", "-0w", true, kNowMinute},
	WhenCase{"+365d is the day a common year on", "+365d", false, MinuteOf(2025, 3, 1, 10, 30)},
	WhenCase{"back to the first minute of year 1", "-" + std::to_string(kNowMinute) + "min",
		 false, 0},
	WhenCase{"on to the last minute of year 9999", Ahead(kLastMinute - kNowMinute), true,
		 kLastMinute},

	WhenCase{"empty", "", false, kMalformed},
	WhenCase{"month 13", "2024-13-01", false, kMalformed},
	WhenCase{"month 0", "2024-00-10", false, kMalformed},
	WhenCase{"day 0", "2024-01-00", false, kMalformed},
	WhenCase{"30 February", "2024-02-30", true, kMalformed},
	WhenCase{"29 February of a common year", "2023-02-29", false, kMalformed},
	WhenCase{"1900 is no leap year", "1900-02-29", false, kMalformed},
	WhenCase{"31 April", "2024-04-31", false, kMalformed},
	WhenCase{"year 0", "0000-01-01", false, kMalformed},
	WhenCase{"single-digit month and day", "2024-1-1", false, kMalformed},
	WhenCase{"single-digit day", "2024-01-1", true, kMalformed},
	WhenCase{"two-digit year", "24-01-01", false, kMalformed},
	WhenCase{"five-digit year", "02024-01-01", false, kMalformed},
	WhenCase{"slashes", "2024/01/01", false, kMalformed},
	WhenCase{"a blank after", "2024-01-01 ", false, kMalformed},
	WhenCase{"a blank before", " 2024-01-01", false, kMalformed},
	WhenCase{"hour 24", "2024-01-01 24:00", true, kMalformed},
	WhenCase{"minute 60", "2024-01-01 23:60", false, kMalformed},
	WhenCase{"single-digit hour", "2024-01-01 9:05", false, kMalformed},
	WhenCase{"single-digit minute", "2024-01-01T09:5", false, kMalformed},
	WhenCase{"seconds", "2024-01-01 09:05:00", false, kMalformed},
	WhenCase{"a lower-case t", "2024-01-01t09:05", false, kMalformed},
	WhenCase{"two blanks", "2024-01-01  09:05", false, kMalformed},
	WhenCase{"an underscore", "2024-01-01_09:05", false, kMalformed},
	WhenCase{"a date and an hour only", "2024-01-01 09", false, kMalformed},
	WhenCase{"Today in capitals", "Today", false, kMalformed},
	WhenCase{"today and a blank", "today ", false, kMalformed},
	WhenCase{"tomorrow", "tomorrow", false, kMalformed},
	WhenCase{"Now in capitals", "Now", false, kMalformed},
	WhenCase{"now and a blank", "now ", false, kMalformed},
	WhenCase{"a minus and a unit", "-d", false, kMalformed},
	WhenCase{"a minus and a number", "-3", false, kMalformed},
	WhenCase{"a plus and a number", "+3", true, kMalformed},
	WhenCase{"a plus alone", "+", false, kMalformed},
	WhenCase{"a plus and a unit", "+h", false, kMalformed},
	WhenCase{"m for minutes", "-3m", false, kMalformed},
	WhenCase{"mins", "-3mins", false, kMalformed},
	WhenCase{"minutes in capitals", "-3MIN", false, kMalformed},
	WhenCase{"a unit spelt out", "-3days", false, kMalformed},
	WhenCase{"a blank before the unit", "+3 min", false, kMalformed},
	WhenCase{"a minus after the plus", "+-3d", false, kMalformed},
	WhenCase{"weeks and days", "-1w2d", false, kMalformed},
	WhenCase{"a number too large and an unknown unit", "-99999999999999999999x", false,
		 kMalformed},
	WhenCase{"an unknown unit", "-3x", false, kMalformed},
	WhenCase{"a capital unit", "-3D", false, kMalformed},
	WhenCase{"no minus", "3d", false, kMalformed},
	WhenCase{"two minuses", "--3d", false, kMalformed},
	WhenCase{"a plus after the minus", "-+3d", false, kMalformed},
	WhenCase{"a blank after the minus", "- 3d", false, kMalformed},
	WhenCase{"a unit twice", "-3dd", false, kMalformed},
	WhenCase{"two offsets", "-3d5h", false, kMalformed},

	WhenCase{"before year 1", "-800000d", false, kOutOfRange},
	WhenCase{"one minute before year 1", "-" + std::to_string(kNowMinute + 1) + "min", false,
		 kOutOfRange},
	WhenCase{"one minute past year 9999", Ahead(kLastMinute - kNowMinute + 1), true,
		 kOutOfRange},
	WhenCase{"past year 9999 in weeks", "+417000w", false, kOutOfRange},
	WhenCase{"far before year 1 in hours", "-1000000000h", true, kOutOfRange},
	WhenCase{"days past the minute's reach", "-99999999999d", false, kOutOfRange},
	WhenCase{"weeks past the minute's reach", "+999999999999999w", false, kOutOfRange},
	WhenCase{"a number of more digits than 64 bits hold", "-99999999999999999999d", false,
		 kOutOfRange},
	WhenCase{"as many digits ahead", "+" + std::string(40, '9') + "min", true, kOutOfRange}),
	ByWhat());

} // namespace
