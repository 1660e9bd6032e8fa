/*
 * zelga --stats: the figures gathered over the calls picked, and written
 * for the terminal (tables and bar charts) or for scripts (rows, one
 * JSON document).  The HTML page is stats_html.cpp's.
 *
 * One entry per system (48 bytes and a slot of the table that finds it,
 * its latest name apart) and one per day with calls: a file of a million
 * calls from a few thousand systems takes a few hundred KiB, one of a
 * million systems about 100 MB.  When memory runs out the run ends with
 * a line that says so, status 1.
 */
#include "stats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <unordered_map>

#include "calendar.h"
#include "charset.h"
#include "console.h"
#include "output.h"
#include "program.h"
#include "rows.h"
#include "select.h"
#include "services.h"
#include "terminal_size.h"
#include "zelga.h"

namespace {

/*
 * The systems in s.systems in the order they first called, found by
 * address through an open-addressing table, at most three quarters full,
 * of their indices (0 a free slot, else the index + 1) beside 32 bits of
 * their addresses' hash, so that a search reads the entry of its own
 * system only: some 64 bytes a system besides its name, whatever the
 * number of calls.
 */
struct Gathering {
	std::vector<uint64_t> slots;   /* the hash's top 32 bits, then the index + 1 */
	int bits = 0;            /* slots.size() is 2 to the bits */
	std::unordered_map<int64_t, long> days;
	int64_t day = -1;        /* the day counted last, and its entry: calls come in order */
	long *dayCalls = nullptr;
	Stats s;
};

Gathering g;

uint64_t AddressKey(int zone, int net, int node, int point)
{
	return static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 48 |
	       static_cast<uint64_t>(static_cast<uint16_t>(net)) << 32 |
	       static_cast<uint64_t>(static_cast<uint16_t>(node)) << 16 | static_cast<uint16_t>(point);
}

uint64_t AddressKey(const SystemStats &y)
{
	return AddressKey(y.zone, y.net, y.node, y.point);
}

/* The hash of an address: a multiplication, whose top bits every field
 * of the address counts in.  Its top bits are the first slot to look at
 * in a table of 2 to the bits. */
uint64_t Hash(uint64_t key)
{
	return key * 0x9E3779B97F4A7C15u;
}

size_t HomeSlot(uint64_t hash, int bits)
{
	return static_cast<size_t>(hash >> (64 - bits));
}

/* A slot of system i (from 0), of that hash. */
uint64_t Slot(uint64_t hash, size_t i)
{
	return (hash & 0xFFFFFFFF00000000u) | (i + 1);
}

/* The table twice as big (1024 slots at first), every system in it again. */
void GrowSlots(Gathering &gathered)
{
	int bits = std::max(10, gathered.bits + 1);
	std::vector<uint64_t> bigger(size_t{1} << bits, 0);
	size_t mask = bigger.size() - 1;
	const std::vector<SystemStats> &systems = gathered.s.systems;
	for (size_t i = 0; i < systems.size(); i++) {
		uint64_t hash = Hash(AddressKey(systems[i]));
		size_t k = HomeSlot(hash, bits);
		while (bigger[k] != 0)
			k = (k + 1) & mask;
		bigger[k] = Slot(hash, i);
	}
	gathered.slots.swap(bigger);
	gathered.bits = bits;
}

[[noreturn]] void OutOfMemory()
{
	char n[24];
	std::snprintf(n, sizeof n, "%zu", g.s.systems.size());
	Say({"out of memory after ", n, " systems"});
	TtyExit(1);
}

/*
 * The name of h as system y's latest, in its slot of the names when it
 * fits.  A longer one takes a new slot of twice the room (of 80 bytes at
 * most), so that the slots a system leaves behind hold fewer bytes than
 * its last: the names take less than twice their slots, however often
 * they change.
 */
void KeepName(Stats &s, SystemStats &y, const Historia &h)
{
	const unsigned char *name = h.byte + kName;
	size_t n = strnlen(reinterpret_cast<const char *>(name), kNameSize);
	if (n > y.nameRoom) {
		size_t room = std::max(n, std::min<size_t>(kNameSize, 2 * y.nameRoom));
		y.name = s.names.size();
		y.nameRoom = static_cast<uint8_t>(room);
		s.names.resize(s.names.size() + room);
	}
	if (n > 0)
		std::memcpy(s.names.data() + y.name, name, n);
	y.nameLength = static_cast<uint8_t>(n);
}

/* The entry of h's system, a new one (of no calls) if it has none. */
SystemStats &SystemOf(Gathering &gathered, const Historia &h)
{
	std::vector<SystemStats> &systems = gathered.s.systems;
	if (4 * (systems.size() + 1) > 3 * gathered.slots.size())
		GrowSlots(gathered);
	const int16_t zone = Campo(h, kZone), net = Campo(h, kNet), node = Campo(h, kNode),
		      point = Campo(h, kPoint);
	const uint64_t key = AddressKey(zone, net, node, point), hash = Hash(key);
	size_t mask = gathered.slots.size() - 1;
	size_t k = HomeSlot(hash, gathered.bits);
	for (uint64_t slot; (slot = gathered.slots[k]) != 0; k = (k + 1) & mask) {
		if ((slot ^ hash) >> 32 != 0)
			continue;
		SystemStats &y = systems[(slot & 0xFFFFFFFFu) - 1];
		if (AddressKey(y) == key)
			return y;
	}
	/* Indices of 32 bits: 4 G systems would take some 200 GB. */
	if (systems.size() >= UINT32_MAX)
		OutOfMemory();
	SystemStats y = {};
	y.zone = zone;
	y.net = net;
	y.node = node;
	y.point = point;
	systems.push_back(y);
	gathered.slots[k] = Slot(hash, systems.size() - 1);
	return systems.back();
}

CallTime TimeOf(const Historia &h)
{
	return {Campo(h, kYear), Campo(h, kMonth), Campo(h, kDay), Campo(h, kHour), Campo(h, kMinute)};
}

/* Of two real dates and times, whether a is the earlier: their fields
 * in order compare as their minutes do. */
bool Earlier(const CallTime &a, const CallTime &b)
{
	const int16_t x[] = {a.year, a.month, a.day, a.hour, a.minute},
		      y[] = {b.year, b.month, b.day, b.hour, b.minute};
	return std::lexicographical_compare(x, x + 5, y, y + 5);
}

/*
 * The earliest and the latest call by date and time, the later in the
 * file of two at the same minute; calls with no real date count only
 * while the system has none with one.
 */
void Count(Stats &s, SystemStats &y, const Historia &h, bool dated)
{
	const CallTime t = TimeOf(h);
	if (y.calls++ == 0 || (dated && !y.dated)) {
		y.first = y.last = t;
		y.dated = dated;
		KeepName(s, y, h);
		return;
	}
	if (!dated) {
		if (!y.dated) {
			y.last = t;
			KeepName(s, y, h);
		}
		return;
	}
	if (Earlier(t, y.first))
		y.first = t;
	if (!Earlier(t, y.last)) {
		y.last = t;
		KeepName(s, y, h);
	}
}

void CountCall(const Historia &h)
{
	Stats &s = g.s;
	s.calls++;
	int64_t minute = CallMinute(h);
	Count(s, SystemOf(g, h), h, minute >= 0);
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

/* No allocation per call: the entries grow by doubling. */
void Gather(const Historia &h)
{
	try {
		CountCall(h);
	} catch (const std::bad_alloc &) {
		OutOfMemory();
	}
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
	std::vector<uint64_t>().swap(gathered.slots);
	Stats &s = gathered.s;
	/* Each address once: the order is total. */
	std::sort(s.systems.begin(), s.systems.end(), MoreCalls);
	s.days.reserve(gathered.days.size());
	for (const auto &e : gathered.days)
		s.days.push_back({e.first, e.second});
	std::unordered_map<int64_t, long>().swap(gathered.days);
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
	unsigned rows, columns;
	if (TerminalSize(rows, columns) && columns > 0)
		return static_cast<int>(columns);
	return static_cast<int>(SizeFromEnvironment("COLUMNS", 80));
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
	return std::max(least, v < 0 ? DigitCount(-static_cast<long>(v)) + 1 : DigitCount(v));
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
	char first[kTimeTextMost], last[kTimeTextMost], name[kNameUtf8Most + 256];
	int wCalls = std::max(5, DigitCount(s.systems.empty() ? 0 : s.systems.front().calls));
	/* calls, the two times, the address, the name in what is left (20 at least) */
	int wName = std::max(20, columns - (wCalls + 2 + wFirst + 2 + wLast + 2 + wAddress + 2) - 1);
	Putf("Systems: %zu\n\n", s.systems.size());
	Putf("%*s  %-*s  %-*s  %-*s  Name\n", wCalls, "Calls", wFirst, "First call", wLast, "Last call",
	     wAddress, "Address");
	for (const SystemStats &y : s.systems) {
		AddressText(y, address, sizeof address);
		TimeText(y.first, first, sizeof first);
		TimeText(y.last, last, sizeof last);
		size_t n = NameForScreen(RecordedName(s, y), y.nameLength, wName, name, sizeof name);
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
	int wCount = DigitCount(most);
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
	int wCount = DigitCount(most);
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

void Field(const char *text, Output f, bool last)
{
	size_t n = std::strlen(text);
	char *o = OutRoom(2 * n + 4);
	switch (f) {
	case Output::kTsv:
		/* A TSV field holds no tab or line end: names have none once decoded. */
		std::memcpy(o, text, n);
		o += n;
		*o++ = last ? '\n' : '\t';
		break;
	case Output::kCsv:
		o = CsvText(o, text, n);
		*o++ = last ? '\n' : ',';
		break;
	case Output::kJson:
	case Output::kScreen:
	case Output::kHtml:
		/* No fields: RunStats writes these otherwise. */
		break;
	}
	out.p = o;
}

void Fields(Output f, const char *kind, const char *key, const char *calls, const char *first,
	    const char *last, const char *name)
{
	Field(kind, f, false);
	Field(key, f, false);
	Field(calls, f, false);
	Field(first, f, false);
	Field(last, f, false);
	Field(name, f, true);
}

void Row(Output f, const char *kind, const char *key, long calls, const char *first,
	 const char *last, const char *name)
{
	char count[24];
	std::snprintf(count, sizeof count, "%ld", calls);
	Fields(f, kind, key, count, first, last, name);
}

void WriteRows(const Stats &s, Output f)
{
	Fields(f, "kind", "key", "calls", "first", "last", "name");
	char first[kTimeTextMost] = "", last[kTimeTextMost] = "", text[32], name[kNameUtf8Most];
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
		SystemName(s, y, name, sizeof name);
		Row(f, "system", address, y.calls, first, last, name);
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
	char first[kTimeTextMost], last[kTimeTextMost], name[kNameUtf8Most];
	for (size_t i = 0; i < s.systems.size(); i++) {
		const SystemStats &y = s.systems[i];
		AddressText(y, text, sizeof text);
		TimeText(y.first, first, sizeof first);
		TimeText(y.last, last, sizeof last);
		Putf("%s\n{\"address\":\"%s\",\"zone\":%d,\"net\":%d,\"node\":%d,\"point\":%d,\"calls\":%ld,"
		     "\"first\":\"%s\",\"last\":\"%s\",\"name\":",
		     i ? "," : "", text, y.zone, y.net, y.node, y.point, y.calls, first, last);
		SystemName(s, y, name, sizeof name);
		JsonString(name);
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

size_t SystemName(const Stats &s, const SystemStats &y, char *text, size_t cap)
{
	return NameToUtf8(RecordedName(s, y), y.nameLength, text, cap);
}

const unsigned char *RecordedName(const Stats &s, const SystemStats &y)
{
	static const unsigned char none[1] = {0};
	return y.nameLength > 0 ? s.names.data() + y.name : none;
}

int DigitCount(long n)
{
	int k = 1;
	while (n >= 10) {
		n /= 10;
		k++;
	}
	return k;
}

long CallsOn(const Stats &s, int64_t day)
{
	auto it = std::lower_bound(s.days.begin(), s.days.end(), day,
				   [](const DayCalls &d, int64_t v) { return d.day < v; });
	return it != s.days.end() && it->day == day ? it->calls : 0;
}

namespace {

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
		return (day - DayOfWeek(day)) / 7;   /* weeks from day 0, a Monday */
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
		return day - DayOfWeek(day);
	int y, m, d;
	DayDate(day, y, m, d);
	if (u == kMonthBuckets)
		return DayNumber(y, m, 1);
	y = y / YearsOf(u) * YearsOf(u);
	return DayNumber(y > 0 ? y : 1, 1, 1);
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
		return m == 12 ? DayNumber(y + 1, 1, 1) : DayNumber(y, m + 1, 1);
	return DayNumber((y / YearsOf(u) + 1) * YearsOf(u), 1, 1);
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
	static const int64_t lastDay = DayNumber(32768, 1, 1) - 1;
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
		int week;
		IsoWeek(b.from, y, week);
		std::snprintf(text, cap, "%04d-W%02d", y, week);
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
	try {
		Finish(g);
	} catch (const std::bad_alloc &) {
		OutOfMemory();
	}
	switch (o.output) {
	case Output::kScreen:
		WriteScreen(g.s);
		break;
	case Output::kTsv:
	case Output::kCsv:
		WriteRows(g.s, o.output);
		break;
	case Output::kJson:
		WriteJson(g.s);
		break;
	case Output::kHtml:
		WriteStatsHtml(g.s);
		break;
	}
	Flush();
	TellIfNoHistory(argv[1]);
	TtyExit(0);
}
