/*
 * zelga --stats: the figures gathered over the calls picked, and written
 * for the terminal (tables and bar charts) or for scripts (rows, one
 * JSON document).  The HTML page is stats_html.cpp's.
 *
 * One entry per system and one per day with calls: a file of a million
 * calls from a few thousand systems takes a few hundred KiB.
 */
#include "stats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include <unordered_map>

#include "charset.h"
#include "console.h"
#include "output.h"
#include "program.h"
#include "rows.h"
#include "select.h"
#include "services.h"
#include "zelga.h"

namespace {

/* What one system's calls have given so far. */
struct System {
	long calls;
	int64_t first, last;     /* minutes; -1 while none of its calls had a real date */
	Historia firstCall, lastCall;
};

struct Gathering {
	std::unordered_map<uint64_t, System> systems;
	std::unordered_map<int64_t, long> days;
	int64_t day = -1;        /* the day counted last, and its entry: calls come in order */
	long *dayCalls = nullptr;
	Stats s;
};

Gathering g;

uint64_t AddressKey(const Historia &h)
{
	return static_cast<uint64_t>(static_cast<uint16_t>(Campo(h, kZone))) << 48 |
	       static_cast<uint64_t>(static_cast<uint16_t>(Campo(h, kNet))) << 32 |
	       static_cast<uint64_t>(static_cast<uint16_t>(Campo(h, kNode))) << 16 |
	       static_cast<uint16_t>(Campo(h, kPoint));
}

/*
 * The earliest and the latest call by date and time, the later in the
 * file of two at the same minute; calls with no real date count only
 * while the system has none with one.
 */
void Count(System &y, const Historia &h, int64_t minute)
{
	if (y.calls++ == 0) {
		y.first = y.last = minute;
		y.firstCall = y.lastCall = h;
		return;
	}
	if (minute < 0) {
		if (y.last < 0)
			y.lastCall = h;
		return;
	}
	if (y.first < 0 || minute < y.first) {
		y.first = minute;
		y.firstCall = h;
	}
	if (minute >= y.last) {
		y.last = minute;
		y.lastCall = h;
	}
}

void Gather(const Historia &h)
{
	Stats &s = g.s;
	s.calls++;
	int64_t minute = CallMinute(h);
	Count(g.systems[AddressKey(h)], h, minute);
	if (minute < 0) {
		s.undated++;
		return;
	}
	int64_t day = minute / 1440;
	if (day != g.day) {
		g.day = day;
		g.dayCalls = &g.days[day];
	}
	++*g.dayCalls;
	s.hours[minute / 60 % 24]++;
}

CallTime TimeOf(const Historia &h)
{
	return {Campo(h, kYear), Campo(h, kMonth), Campo(h, kDay), Campo(h, kHour), Campo(h, kMinute)};
}

bool MoreCalls(const SystemStats &a, const SystemStats &b)
{
	if (a.calls != b.calls)
		return a.calls > b.calls;
	const int x[] = {a.zone, a.net, a.node, a.point}, y[] = {b.zone, b.net, b.node, b.point};
	return std::lexicographical_compare(x, x + 4, y, y + 4);
}

/* The gathered figures in the order they are written. */
void Finish(Gathering &gathered)
{
	Stats &s = gathered.s;
	s.systems.reserve(gathered.systems.size());
	for (const auto &e : gathered.systems) {
		const System &y = e.second;
		SystemStats t;
		const Historia &h = y.lastCall;
		t.zone = Campo(h, kZone);
		t.net = Campo(h, kNet);
		t.node = Campo(h, kNode);
		t.point = Campo(h, kPoint);
		t.calls = y.calls;
		t.first = TimeOf(y.firstCall);
		t.last = TimeOf(h);
		NameToUtf8(h.byte + kName, kNameSize, t.name, sizeof t.name);
		std::memcpy(t.rawName, h.byte + kName, kNameSize);
		s.systems.push_back(t);
	}
	std::sort(s.systems.begin(), s.systems.end(), MoreCalls);
	for (const auto &e : gathered.days)
		s.days.push_back({e.first, e.second});
	std::sort(s.days.begin(), s.days.end(),
		  [](const DayCalls &a, const DayCalls &b) { return a.day < b.day; });
	if (!s.days.empty()) {
		s.firstDay = s.days.front().day;
		s.lastDay = s.days.back().day;
		long most = 0;
		for (const DayCalls &d : s.days)
			if (d.calls > most) {
				most = d.calls;
				s.busiestDay = d.day;
			}
		s.busiestHour = static_cast<int>(std::max_element(s.hours, s.hours + 24) - s.hours);
	}
}

/* ---- Writing ---- */

void AddressText(const SystemStats &y, char *out, size_t cap)
{
	std::snprintf(out, cap, "%d:%d/%d.%d", y.zone, y.net, y.node, y.point);
}

/*
 * The terminal's width; when standard output is none, COLUMNS if it is a
 * positive number (a script sizes the charts as it would a terminal's),
 * else 80.
 */
int Columns()
{
	struct winsize ws;
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
		return ws.ws_col;
	const char *s = std::getenv("COLUMNS");
	if (s && *s >= '0' && *s <= '9') {
		char *end;
		long n = std::strtol(s, &end, 10);
		if (*end == 0 && n > 0 && n <= 65535)
			return static_cast<int>(n);
	}
	return 80;
}

/*
 * A bar of calls out of most, in width columns at most: whole blocks and
 * an eighth for the rest in UTF-8, '#' for each whole column otherwise;
 * any call at all shows at least its sliver.
 */
void Bar(long calls, long most, int width, bool blocks)
{
	if (calls <= 0 || most <= 0 || width <= 0)
		return;
	long eighths = static_cast<long>(static_cast<double>(calls) * width * 8 / most);
	if (eighths == 0)
		eighths = 1;
	if (!blocks) {
		long n = eighths / 8 > 0 ? eighths / 8 : 1;
		for (long i = 0; i < n; i++)
			OutChar('#');
		return;
	}
	static const char *const part[] = {"", "\u258f", "\u258e", "\u258d", "\u258c", "\u258b", "\u258a", "\u2589"};
	for (long i = 0; i < eighths / 8; i++)
		Put("\u2588");
	Put(part[eighths % 8]);
}

/* The width of "%0*d" of v in at least least columns. */
int FieldWidth(int v, int least)
{
	return std::max(least, v < 0 ? Digits(-static_cast<long>(v)) + 1 : Digits(v));
}

/* The length of TimeText's text of t. */
int TimeWidth(const CallTime &t)
{
	return FieldWidth(t.year, 4) + FieldWidth(t.month, 2) + FieldWidth(t.day, 2) +
	       FieldWidth(t.hour, 2) + FieldWidth(t.minute, 2) + 4;
}

void SystemsTable(const Stats &s, int columns)
{
	int wAddress = 7;
	char address[64];
	/* Times of 16 columns, wider for a year past 9999 or fields that are no date. */
	int wFirst = 16, wLast = 16;
	for (const SystemStats &y : s.systems) {
		AddressText(y, address, sizeof address);
		wAddress = std::max(wAddress, static_cast<int>(std::strlen(address)));
		wFirst = std::max(wFirst, TimeWidth(y.first));
		wLast = std::max(wLast, TimeWidth(y.last));
	}
	int wCalls = std::max(5, Digits(s.systems.empty() ? 0 : s.systems.front().calls));
	/* calls, the two times, the address, the name in what is left (20 at least) */
	int wName = std::max(20, columns - (wCalls + 2 + wFirst + 2 + wLast + 2 + wAddress + 2) - 1);
	Putf("Systems: %zu\n\n", s.systems.size());
	Putf("%*s  %-*s  %-*s  %-*s  Name\n", wCalls, "Calls", wFirst, "First call", wLast, "Last call",
	     wAddress, "Address");
	char first[kTimeTextMost], last[kTimeTextMost], name[kNameUtf8Most + 256];
	for (const SystemStats &y : s.systems) {
		AddressText(y, address, sizeof address);
		TimeText(y.first, first, sizeof first);
		TimeText(y.last, last, sizeof last);
		size_t n = NameForScreen(y.rawName, sizeof y.rawName, wName, name, sizeof name);
		/* The padding of the last column is no use. */
		while (n > 0 && name[n - 1] == ' ')
			n--;
		name[n] = 0;
		Putf("%*ld  %-*s  %-*s  %-*s  ", wCalls, y.calls, wFirst, first, wLast, last, wAddress, address);
		OutPut(name, n);
		OutChar('\n');
	}
}

/* A chart's row: its label, its count in wCount columns, the bar. */
void ChartRow(const char *label, long calls, int wCount, long most, int width, bool blocks)
{
	Putf("%s %*ld", label, wCount, calls);
	if (calls > 0)
		OutChar(' ');
	Bar(calls, most, width, blocks);
	OutChar('\n');
}

/* A row per bucket of the span, days while they fit on a screen or two. */
void DayChart(const Stats &s, int columns, bool blocks)
{
	BucketUnit u = ChooseBuckets(s, kScreenBuckets);
	long most = 0;
	int wLabel = 0;
	char label[32], padded[40];
	BucketWalk w;
	Bucket b;
	for (StartBuckets(s, u, w); NextBucket(s, w, b);) {
		most = std::max(most, b.calls);
		BucketLabel(u, b, label, sizeof label);
		wLabel = std::max(wLabel, static_cast<int>(std::strlen(label)));
	}
	int wCount = Digits(most);
	int width = columns - (wLabel + 1 + wCount + 1) - 1;
	Putf("\nCalls per %s\n\n", BucketName(u));
	for (StartBuckets(s, u, w); NextBucket(s, w, b);) {
		BucketLabel(u, b, label, sizeof label);
		std::snprintf(padded, sizeof padded, "%-*s", wLabel, label);
		ChartRow(padded, b.calls, wCount, most, width, blocks);
	}
}

void HourChart(const Stats &s, int columns, bool blocks)
{
	long most = *std::max_element(s.hours, s.hours + 24);
	int wCount = Digits(most);
	int width = columns - (2 + 1 + wCount + 1) - 1;
	Put("\nCalls per hour\n\n");
	char hour[8];
	for (int i = 0; i < 24; i++) {
		std::snprintf(hour, sizeof hour, "%02d", i);
		ChartRow(hour, s.hours[i], wCount, most, width, blocks);
	}
}

void Totals(const Stats &s)
{
	Putf("\nCalls: %ld\nSystems: %zu\n", s.calls, s.systems.size());
	if (s.firstDay >= 0) {
		char first[32], last[32], busiest[32];
		DayText(s.firstDay, first, sizeof first);
		DayText(s.lastDay, last, sizeof last);
		DayText(s.busiestDay, busiest, sizeof busiest);
		Putf("Days: %zu with calls, from %s to %s (%lld days)\n", s.days.size(), first, last,
		     static_cast<long long>(s.lastDay - s.firstDay + 1));
		Putf("Busiest day: %s, %ld calls\n", busiest, CallsOn(s, s.busiestDay));
		Putf("Busiest hour: %02d, %ld calls\n", s.busiestHour, s.hours[s.busiestHour]);
	}
	if (s.undated > 0)
		Putf("Calls with no real date: %ld (in no chart)\n", s.undated);
}

void WriteScreen(const Stats &s)
{
	if (s.calls == 0) {
		Put("No calls.\n");
		return;
	}
	int columns = Columns();
	bool blocks = ScreenIsUtf8();
	SystemsTable(s, columns);
	if (s.firstDay >= 0) {
		DayChart(s, columns, blocks);
		HourChart(s, columns, blocks);
	}
	Totals(s);
}

/* ---- Rows: kind, key, calls, first, last, name ---- */

void Field(const char *text, RowFormat f, bool last)
{
	size_t n = std::strlen(text);
	char *o = OutRoom(2 * n + 4);
	if (f == kCsv)
		o = CsvText(o, text, n);
	else {
		/* A TSV field holds no tab or line end: names have none once decoded. */
		std::memcpy(o, text, n);
		o += n;
	}
	*o++ = last ? '\n' : f == kCsv ? ',' : '\t';
	out.p = o;
}

void Fields(RowFormat f, const char *kind, const char *key, const char *calls, const char *first,
	    const char *last, const char *name)
{
	Field(kind, f, false);
	Field(key, f, false);
	Field(calls, f, false);
	Field(first, f, false);
	Field(last, f, false);
	Field(name, f, true);
}

void Row(RowFormat f, const char *kind, const char *key, long calls, const char *first,
	 const char *last, const char *name)
{
	char count[24];
	std::snprintf(count, sizeof count, "%ld", calls);
	Fields(f, kind, key, count, first, last, name);
}

void WriteRows(const Stats &s, RowFormat f)
{
	Fields(f, "kind", "key", "calls", "first", "last", "name");
	char first[kTimeTextMost] = "", last[kTimeTextMost] = "", text[32];
	Row(f, "total", "calls", s.calls, "", "", "");
	Row(f, "total", "systems", static_cast<long>(s.systems.size()), "", "", "");
	if (s.firstDay >= 0) {
		DayText(s.firstDay, first, sizeof first);
		DayText(s.lastDay, last, sizeof last);
	}
	Row(f, "total", "days", static_cast<long>(s.days.size()), first, last, "");
	Row(f, "total", "undated", s.undated, "", "", "");
	if (s.firstDay >= 0) {
		DayText(s.busiestDay, text, sizeof text);
		Row(f, "busiest_day", text, CallsOn(s, s.busiestDay), "", "", "");
		std::snprintf(text, sizeof text, "%02d", s.busiestHour);
		Row(f, "busiest_hour", text, s.hours[s.busiestHour], "", "", "");
	}
	char address[64];
	for (const SystemStats &y : s.systems) {
		AddressText(y, address, sizeof address);
		TimeText(y.first, first, sizeof first);
		TimeText(y.last, last, sizeof last);
		Row(f, "system", address, y.calls, first, last, y.name);
	}
	for (const DayCalls &d : s.days) {
		DayText(d.day, text, sizeof text);
		Row(f, "day", text, d.calls, "", "", "");
	}
	for (int i = 0; i < 24; i++) {
		std::snprintf(text, sizeof text, "%02d", i);
		Row(f, "hour", text, s.hours[i], "", "", "");
	}
	if (s.firstDay < 0)
		return;
	/* The span in the page's buckets, those without calls too: the
	 * series to chart, bounded whatever the span. */
	BucketUnit u = ChooseBuckets(s, kPageBuckets);
	DayText(s.firstDay, first, sizeof first);
	DayText(s.lastDay, last, sizeof last);
	Row(f, "span", BucketName(u), static_cast<long>(s.lastDay - s.firstDay + 1), first, last, "");
	BucketWalk w;
	Bucket b;
	for (StartBuckets(s, u, w); NextBucket(s, w, b);) {
		BucketLabel(u, b, text, sizeof text);
		DayText(b.from, first, sizeof first);
		DayText(b.to, last, sizeof last);
		Row(f, "bucket", text, b.calls, first, last, "");
	}
}

/* A JSON string of UTF-8 text. */
void JsonString(const char *text)
{
	size_t n = std::strlen(text);
	char *o = OutRoom(6 * n + 2);
	*o++ = '"';
	o = JsonText(o, text, n);
	*o++ = '"';
	out.p = o;
}

void WriteJson(const Stats &s)
{
	char text[64];
	Putf("{\"calls\":%ld,\"undated\":%ld,\"systems\":%zu,\"days\":%zu,", s.calls, s.undated,
	     s.systems.size(), s.days.size());
	if (s.firstDay >= 0) {
		char first[32], last[32];
		DayText(s.firstDay, first, sizeof first);
		DayText(s.lastDay, last, sizeof last);
		DayText(s.busiestDay, text, sizeof text);
		Putf("\"first_day\":\"%s\",\"last_day\":\"%s\",\"busiest_day\":{\"date\":\"%s\",\"calls\":%ld},"
		     "\"busiest_hour\":{\"hour\":%d,\"calls\":%ld},",
		     first, last, text, CallsOn(s, s.busiestDay), s.busiestHour, s.hours[s.busiestHour]);
	} else {
		Put("\"first_day\":null,\"last_day\":null,\"busiest_day\":null,\"busiest_hour\":null,");
	}
	Put("\"per_system\":[");
	char first[kTimeTextMost], last[kTimeTextMost];
	for (size_t i = 0; i < s.systems.size(); i++) {
		const SystemStats &y = s.systems[i];
		AddressText(y, text, sizeof text);
		TimeText(y.first, first, sizeof first);
		TimeText(y.last, last, sizeof last);
		Putf("%s\n{\"address\":\"%s\",\"zone\":%d,\"net\":%d,\"node\":%d,\"point\":%d,\"calls\":%ld,"
		     "\"first\":\"%s\",\"last\":\"%s\",\"name\":",
		     i ? "," : "", text, y.zone, y.net, y.node, y.point, y.calls, first, last);
		JsonString(y.name);
		OutChar('}');
	}
	Put("],\n\"per_day\":[");
	for (size_t i = 0; i < s.days.size(); i++) {
		DayText(s.days[i].day, text, sizeof text);
		Putf("%s\n{\"date\":\"%s\",\"calls\":%ld}", i ? "," : "", text, s.days[i].calls);
	}
	Put("],\n\"per_hour\":[");
	for (int i = 0; i < 24; i++)
		Putf("%s%ld", i ? "," : "", s.hours[i]);
	Put("],\n\"span\":");
	if (s.firstDay < 0) {
		Put("null}\n");
		return;
	}
	/* The span in the page's buckets, those without calls too. */
	BucketUnit u = ChooseBuckets(s, kPageBuckets);
	DayText(s.firstDay, first, sizeof first);
	DayText(s.lastDay, last, sizeof last);
	Putf("{\"first\":\"%s\",\"last\":\"%s\",\"days\":%lld,\"bucket\":\"%s\",\"series\":[", first,
	     last, static_cast<long long>(s.lastDay - s.firstDay + 1), BucketName(u));
	BucketWalk w;
	Bucket b;
	bool comma = false;
	for (StartBuckets(s, u, w); NextBucket(s, w, b); comma = true) {
		BucketLabel(u, b, text, sizeof text);
		DayText(b.from, first, sizeof first);
		DayText(b.to, last, sizeof last);
		Putf("%s\n{\"label\":\"%s\",\"from\":\"%s\",\"to\":\"%s\",\"calls\":%ld}",
		     comma ? "," : "", text, first, last, b.calls);
	}
	Put("]}}\n");
}

} // namespace

void Put(const char *s)
{
	OutPut(s, std::strlen(s));
}

void Putf(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	if (n > 0)
		OutPut(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void DayText(int64_t day, char *text, size_t cap)
{
	int y, m, d;
	DayDate(day, y, m, d);
	std::snprintf(text, cap, "%04d-%02d-%02d", y, m, d);
}

void TimeText(const CallTime &t, char *text, size_t cap)
{
	std::snprintf(text, cap, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

int Digits(long n)
{
	int k = 1;
	while (n >= 10) {
		n /= 10;
		k++;
	}
	return k;
}

/* Days from 0001-01-01 of the proleptic Gregorian calendar, as MinuteOf counts them. */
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

long CallsOn(const Stats &s, int64_t day)
{
	auto it = std::lower_bound(s.days.begin(), s.days.end(), day,
				   [](const DayCalls &d, int64_t v) { return d.day < v; });
	return it != s.days.end() && it->day == day ? it->calls : 0;
}

namespace {

/* The day number of the first of a month; any year from 1 up. */
int64_t MonthStart(int year, int month)
{
	return MinuteOf(year, month, 1, 0, 0) / 1440;
}

/* The years a bucket of u spans; 0 for buckets shorter than a year. */
int YearsOf(BucketUnit u)
{
	switch (u) {
	case kYearBuckets: return 1;
	case kDecadeBuckets: return 10;
	case kCenturyBuckets: return 100;
	case kMillenniumBuckets: return 1000;
	default: return 0;
	}
}

/* The bucket of day, counted in the unit from any fixed start. */
int64_t Ordinal(BucketUnit u, int64_t day)
{
	if (u == kDayBuckets)
		return day;
	if (u == kWeekBuckets)
		return day / 7;          /* day 0, 0001-01-01, was a Monday */
	int y, m, d;
	DayDate(day, y, m, d);
	if (u == kMonthBuckets)
		return static_cast<int64_t>(y) * 12 + m - 1;
	return y / YearsOf(u);
}

/* The first day of the bucket that holds day; years before 1 are none. */
int64_t BucketStart(BucketUnit u, int64_t day)
{
	if (u == kDayBuckets)
		return day;
	if (u == kWeekBuckets)
		return day - day % 7;
	int y, m, d;
	DayDate(day, y, m, d);
	if (u == kMonthBuckets)
		return MonthStart(y, m);
	y = y / YearsOf(u) * YearsOf(u);
	return MonthStart(y > 0 ? y : 1, 1);
}

/* The first day of the bucket after the one that starts on day. */
int64_t BucketAfter(BucketUnit u, int64_t day)
{
	if (u == kDayBuckets)
		return day + 1;
	if (u == kWeekBuckets)
		return day + 7;
	int y, m, d;
	DayDate(day, y, m, d);
	if (u == kMonthBuckets)
		return m == 12 ? MonthStart(y + 1, 1) : MonthStart(y, m + 1);
	return MonthStart((y / YearsOf(u) + 1) * YearsOf(u), 1);
}

} // namespace

BucketUnit ChooseBuckets(const Stats &s, int most)
{
	static const BucketUnit finest[] = {kDayBuckets, kWeekBuckets, kMonthBuckets, kYearBuckets,
					    kDecadeBuckets, kCenturyBuckets};
	for (BucketUnit u : finest)
		if (CountBuckets(s, u) <= most)
			return u;
	/* Years 1 to 32767 are 33 millennia. */
	return kMillenniumBuckets;
}

int64_t CountBuckets(const Stats &s, BucketUnit u)
{
	return BucketIndex(s, u, s.lastDay) + 1;
}

int64_t BucketIndex(const Stats &s, BucketUnit u, int64_t day)
{
	return Ordinal(u, day) - Ordinal(u, s.firstDay);
}

void StartBuckets(const Stats &s, BucketUnit u, BucketWalk &w)
{
	w.unit = u;
	w.next = s.firstDay >= 0 ? BucketStart(u, s.firstDay) : 0;
	w.k = 0;
}

bool NextBucket(const Stats &s, BucketWalk &w, Bucket &b)
{
	if (s.firstDay < 0 || w.next > s.lastDay)
		return false;
	/* The calendar of the records ends with 32767. */
	static const int64_t lastDay = MonthStart(32768, 1) - 1;
	b.from = w.next;
	w.next = BucketAfter(w.unit, b.from);
	b.to = std::min(w.next - 1, lastDay);
	b.calls = 0;
	for (; w.k < s.days.size() && s.days[w.k].day < w.next; w.k++)
		b.calls += s.days[w.k].calls;
	return true;
}

const char *BucketName(BucketUnit u)
{
	static const char *const name[] = {"day", "week", "month", "year", "decade", "century",
					   "millennium"};
	return name[u];
}

void BucketLabel(BucketUnit u, const Bucket &b, char *text, size_t cap)
{
	int y, m, d;
	if (u == kDayBuckets) {
		DayText(b.from, text, cap);
	} else if (u == kWeekBuckets) {
		/* An ISO week is of the year of its Thursday. */
		DayDate(b.from + 3, y, m, d);
		long week = static_cast<long>((b.from + 3 - MonthStart(y, 1)) / 7 + 1);
		std::snprintf(text, cap, "%04d-W%02ld", y, week);
	} else if (u == kMonthBuckets) {
		DayDate(b.from, y, m, d);
		std::snprintf(text, cap, "%04d-%02d", y, m);
	} else if (u == kYearBuckets) {
		DayDate(b.from, y, m, d);
		std::snprintf(text, cap, "%04d", y);
	} else {
		int last;
		DayDate(b.from, y, m, d);
		DayDate(b.to, last, m, d);
		std::snprintf(text, cap, "%04d..%04d", y, last);
	}
}

void RunStats(int argc, char **argv, const RunOptions &o)
{
	Limits lim;
	HistFile *f = OpenForScripts(argc, argv, lim);
	ListaLlamadas(f, CuentaRegistros(f), lim, Gather);
	FileClose(f);
	Finish(g);
	if (o.html)
		WriteStatsHtml(g.s);
	else if (o.rows && o.format == kJson)
		WriteJson(g.s);
	else if (o.rows)
		WriteRows(g.s, o.format);
	else
		WriteScreen(g.s);
	Flush();
	TellIfNoHistory(argv[1]);
	TtyExit(0);
}
