/*
 * The calendar of the records: the proleptic Gregorian calendar from
 * 0001-01-01, on one scale of minutes (the selection's) and one of days
 * (the statistics'), wall-clock time with every day 1440 minutes long.
 * Pure arithmetic, so that either edition can take it up.
 */
#ifndef ZELGA_CORE_CALENDAR_H
#define ZELGA_CORE_CALENDAR_H

#include <cstdint>

/*
 * Minutes since 0001-01-01 00:00 of a real date and time, or -1 when the
 * fields are none (month 0 or 13, 31 April, 29 February of a common
 * year, hour 24, minute 60, a year before 1 ...).
 */
int64_t MinuteOf(int year, int month, int day, int hour, int minute);

/* Days since 0001-01-01 (day 0) of a real date, MinuteOf's minutes / 1440;
 * -1 when it is none. */
int64_t DayNumber(int year, int month, int day);

/* The date of a day number >= 0. */
void DayDate(int64_t day, int &year, int &month, int &dayOfMonth);

/* The day of the week of a day number >= 0: 0 Monday ... 6 Sunday
 * (0001-01-01 was a Monday). */
int DayOfWeek(int64_t day);

/* The ISO week of a day number >= 0: the year of its week's Thursday,
 * and the week of that year, from 1. */
void IsoWeek(int64_t day, int &year, int &week);

#endif
