/*
 * Reading the WHEN of --since and --until: absolute dates and times in
 * one strict ISO form, and the few words and offsets relative to now.
 */
#include "when.h"

#include <cstring>

#include "calendar.h"

namespace {

const int64_t kMinutesADay = 24 * 60;
/* Any N past this is out of range whatever its unit: more minutes than
 * years 1 to 9999 hold, and small enough that N weeks' minutes fit. */
const int64_t kMostN = 1000000000000;

/* Exactly n digits at p. */
bool ReadDigits(const char *p, int n, int &value)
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
	if (!ReadDigits(p, 4, year) || p[4] != '-' || !ReadDigits(p + 5, 2, month) || p[7] != '-' ||
	    !ReadDigits(p + 8, 2, day))
		return -1;
	p += 10;
	if (*p == ' ' || *p == 'T') {
		if (!ReadDigits(p + 1, 2, hour) || p[3] != ':' || !ReadDigits(p + 4, 2, minute))
			return -1;
		p += 6;
	}
	if (*p != 0)
		return -1;
	return MinuteOf(year, month, day, hour, minute);
}

/* The minutes of a unit's name (min, h, d, w) that is all of p; 0 if it is none. */
int64_t Unit(const char *p)
{
	if (std::strcmp(p, "min") == 0)
		return 1;
	if (std::strcmp(p, "h") == 0)
		return 60;
	if (std::strcmp(p, "d") == 0)
		return kMinutesADay;
	if (std::strcmp(p, "w") == 0)
		return 7 * kMinutesADay;
	return 0;
}

/* -N or +N and a unit, after the sign; into offset, before now negative. */
WhenRead Relative(const char *p, bool before, int64_t &offset)
{
	if (*p < '0' || *p > '9')
		return WhenRead::kMalformed;
	int64_t n = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		if (n <= kMostN)
			n = n * 10 + (*p - '0');
	const int64_t unit = Unit(p);
	if (unit == 0)
		return WhenRead::kMalformed;
	if (n > kMostN)
		return WhenRead::kOutOfRange;
	offset = before ? -n * unit : n * unit;
	return WhenRead::kOk;
}

} // namespace

WhenRead ParseWhen(const char *text, bool until, const struct tm &now, int64_t &minute)
{
	static const int64_t kLast = MinuteOf(9999, 12, 31, 23, 59);
	const int64_t today = MinuteOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 0, 0);
	const int64_t nowMinute = MinuteOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
					   now.tm_hour, now.tm_min);
	int64_t m;
	if (std::strcmp(text, "today") == 0 || std::strcmp(text, "yesterday") == 0) {
		m = today < 0 ? -1 : text[0] == 'y' ? today - kMinutesADay : today;
		if (m >= 0 && until)
			m += kMinutesADay - 1;
	} else if (std::strcmp(text, "now") == 0) {
		m = nowMinute;
	} else if (text[0] == '-' || text[0] == '+') {
		int64_t offset = 0;
		const WhenRead r = Relative(text + 1, text[0] == '-', offset);
		if (r != WhenRead::kOk)
			return r;
		m = nowMinute < 0 ? -1 : nowMinute + offset;
	} else {
		m = Absolute(text, until);
		if (m < 0)
			return WhenRead::kMalformed;
	}
	if (m < 0 || m > kLast)
		return WhenRead::kOutOfRange;
	minute = m;
	return WhenRead::kOk;
}
