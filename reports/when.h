/*
 * The WHEN of --since and --until, read into the minutes of the
 * selection (calendar.h's MinuteOf scale).
 */
#ifndef ZELGA_REPORTS_WHEN_H
#define ZELGA_REPORTS_WHEN_H

#include <cstdint>
#include <ctime>

enum class WhenRead {
	kOk,
	kMalformed,     /* none of the forms, or no real date and time */
	kOutOfRange,    /* a right form, but before 0001-01-01 00:00 or past 9999-12-31 23:59 */
};

/*
 * text is one of
 *
 *     YYYY-MM-DD                   exactly so many digits: 2024-01-05, never 2024-1-5
 *     YYYY-MM-DD HH:MM             also with 'T' for the blank; no seconds
 *     today, yesterday, now        in lower case
 *     -Nmin, -Nh, -Nd, -Nw         N minutes, hours, days or weeks before now,
 *     +Nmin, +Nh, +Nd, +Nw         or after it, to the minute (as last -s has them)
 *
 * now is the local time of now, as localtime gives it.  A day (a date
 * alone, today, yesterday) is its first minute for --since and its last,
 * 23:59, for --until (until true): both ends are inclusive.  minute is
 * left unchanged unless kOk: kMalformed for a value of none of these
 * forms or one that is no real date and time (2024-02-30, 2024-01-01
 * 24:00, year 0000), kOutOfRange for an offset or a day that falls
 * outside years 1 to 9999, however many digits its N has.
 */
WhenRead ParseWhen(const char *text, bool until, const struct tm &now, int64_t &minute);

#endif
