/*
 * Reading the WHEN of --since and --until: absolute dates and times in
 * one strict ISO form, and the few words and offsets relative to now.
 */
#include "when.h"

#include <cstring>

#include "select.h"

namespace {

const int64_t kMinutesADay = 24 * 60;

/* Exactly n digits at p. */
bool Digits(const char *p, int n, int &value)
{
	int v = 0;
	for (int i = 0; i < n; i++) {
		if (p[i] < '0' || p[i] > '9')
			return false;
		v = v * 10 + (p[i] - '0');
	}
	value = v;
	return true;
}

/* YYYY-MM-DD, then nothing or a blank or 'T' and HH:MM. */
int64_t Absolute(const char *p, bool until)
{
	int year, month, day, hour = until ? 23 : 0, minute = until ? 59 : 0;
	if (!Digits(p, 4, year) || p[4] != '-' || !Digits(p + 5, 2, month) || p[7] != '-' ||
	    !Digits(p + 8, 2, day))
		return -1;
	p += 10;
	if (*p == ' ' || *p == 'T') {
		if (!Digits(p + 1, 2, hour) || p[3] != ':' || !Digits(p + 4, 2, minute))
			return -1;
		p += 6;
	}
	if (*p != 0)
		return -1;
	return MinuteOf(year, month, day, hour, minute);
}

/* -Nd or -Nh, after the '-'. */
int64_t Relative(const char *p, int64_t nowMinute)
{
	if (*p < '0' || *p > '9')
		return -1;
	int64_t n = 0;
	for (; *p >= '0' && *p <= '9'; p++) {
		n = n * 10 + (*p - '0');
		if (n > 1000000000)  /* far before year 1 whatever the unit */
			return -1;
	}
	int64_t unit;
	if (p[0] == 'd')
		unit = kMinutesADay;
	else if (p[0] == 'h')
		unit = 60;
	else
		return -1;
	if (p[1] != 0)
		return -1;
	const int64_t m = nowMinute - n * unit;
	return m >= 0 ? m : -1;
}

} // namespace

bool ParseWhen(const char *text, bool until, const struct tm &now, int64_t &minute)
{
	int64_t m;
	if (std::strcmp(text, "today") == 0 || std::strcmp(text, "yesterday") == 0) {
		m = MinuteOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 0, 0);
		if (m >= 0 && text[0] == 'y')
			m = m >= kMinutesADay ? m - kMinutesADay : -1;
		if (m >= 0 && until)
			m += kMinutesADay - 1;
	} else if (text[0] == '-') {
		m = Relative(text + 1, MinuteOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
						now.tm_hour, now.tm_min));
	} else {
		m = Absolute(text, until);
	}
	if (m < 0)
		return false;
	minute = m;
	return true;
}
