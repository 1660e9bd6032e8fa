/*
 * The WHEN of --since and --until, read into the minutes of the
 * selection (select.h's MinuteOf scale).
 */
#ifndef ZELGA_REPORTS_WHEN_H
#define ZELGA_REPORTS_WHEN_H

#include <cstdint>
#include <ctime>

/*
 * text is one of
 *
 *     YYYY-MM-DD                   exactly so many digits: 2024-01-05, never 2024-1-5
 *     YYYY-MM-DD HH:MM             also with 'T' for the blank; no seconds
 *     today, yesterday             in lower case
 *     -Nd, -Nh                     N days or hours before now, to the minute
 *
 * now is the local time of now, as localtime gives it.  A day (a date
 * alone, today, yesterday) is its first minute for --since and its last,
 * 23:59, for --until (until true): both ends are inclusive.  False, and
 * minute unchanged, for a malformed value or one that is no real date
 * and time (2024-02-30, 2024-01-01 24:00, year 0000).
 */
bool ParseWhen(const char *text, bool until, const struct tm &now, int64_t &minute);

#endif
