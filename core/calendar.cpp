/*
 * The calendar's arithmetic: dates to day and minute numbers and back,
 * counted from 1 March so that the leap day comes last in its year.
 *
 * This is the core, linked into the plug-in as well: no C library call.
 */
#include "calendar.h"

namespace {

bool IsLeap(int year)
{
	return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysIn(int month, int year)
{
	static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

} // namespace

int64_t MinuteOf(int year, int month, int day, int hour, int minute)
{
	if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysIn(month, year) ||
	    hour < 0 || hour > 23 || minute < 0 || minute > 59)
		return -1;
	/* Days since 1 March of year 0, the year counted from March so that
	 * the leap day comes last; then 306 days less, to 1 January of year 1. */
	const int64_t y = static_cast<int64_t>(year) - (month <= 2);
	const int64_t era = y / 400;
	const int64_t yoe = y - era * 400;
	const int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
	const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	const int64_t days = era * 146097 + doe - 306;
	return (days * 24 + hour) * 60 + minute;
}

int64_t DayNumber(int year, int month, int day)
{
	const int64_t minute = MinuteOf(year, month, day, 0, 0);
	return minute < 0 ? -1 : minute / 1440;
}

void DayDate(int64_t day, int &year, int &month, int &dayOfMonth)
{
	/* Howard Hinnant's civil_from_days, moved from 1970-01-01 to 0001-01-01. */
	int64_t z = day - 719162 + 719468;
	int64_t era = (z >= 0 ? z : z - 146096) / 146097;
	int64_t doe = z - era * 146097;
	int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	int64_t mp = (5 * doy + 2) / 153;
	int64_t d = doy - (153 * mp + 2) / 5 + 1;
	int64_t m = mp < 10 ? mp + 3 : mp - 9;
	year = static_cast<int>(yoe + era * 400 + (m <= 2));
	month = static_cast<int>(m);
	dayOfMonth = static_cast<int>(d);
}

int DayOfWeek(int64_t day)
{
	return static_cast<int>(day % 7);
}

void IsoWeek(int64_t day, int &year, int &week)
{
	/* A week is of the year of its Thursday. */
	const int64_t thursday = day - DayOfWeek(day) + 3;
	int month, dayOfMonth;
	DayDate(thursday, year, month, dayOfMonth);
	week = static_cast<int>((thursday - DayNumber(year, 1, 1)) / 7 + 1);
}
