/*
 * zelga --stats on the terminal: the figures (stats.h) as a table of the
 * systems, bar charts of the calls per day (or coarser buckets of the
 * span) and per hour, as wide as the terminal, and the totals.  When
 * the calls are sessions, a second table gives each system's sessions
 * in and out, the failed ones, the files and bytes each way and the
 * last good session, and the totals say the same of them all.
 */
#include "stats_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charset.h"
#include "output.h"
#include "terminal_size.h"

namespace {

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

/*
 * A row per system, in the order of the first table:
 *
 *                                Sent             Received
 *     Address     In  Out  Failed  Files  Bytes   Files  Bytes  Last good
 *
 * each column as wide as its widest figure; "-" for no good session.
 */
void SessionsTable(const Stats &s)
{
	int wAddress = 7, wIn = 2, wOut = 3, wFailed = 6, wFs = 5, wBs = 5, wFr = 5, wBr = 5;
	char address[64], good[kTimeTextMost];
	for (const SystemStats &y : s.systems) {
		const SessionStats &x = SessionsOf(s, y);
		AddressText(y, address, sizeof address);
		wAddress = std::max(wAddress, static_cast<int>(std::strlen(address)));
		wIn = std::max(wIn, DigitCount(x.in));
		wOut = std::max(wOut, DigitCount(x.out));
		wFailed = std::max(wFailed, DigitCount(x.failed));
		wFs = std::max(wFs, DigitCount(x.filesSent));
		wBs = std::max(wBs, DigitCount(x.bytesSent));
		wFr = std::max(wFr, DigitCount(x.filesReceived));
		wBr = std::max(wBr, DigitCount(x.bytesReceived));
	}
	Put("\nSessions per system\n\n");
	/* Each group's name over its two columns, from the first. */
	Putf("%*s  %-*s  Received\n", wAddress + 2 + wIn + 2 + wOut + 2 + wFailed, "", wFs + 2 + wBs, "Sent");
	Putf("%-*s  %*s  %*s  %*s  %*s  %*s  %*s  %*s  Last good\n", wAddress, "Address", wIn, "In", wOut,
	     "Out", wFailed, "Failed", wFs, "Files", wBs, "Bytes", wFr, "Files", wBr, "Bytes");
	for (const SystemStats &y : s.systems) {
		const SessionStats &x = SessionsOf(s, y);
		AddressText(y, address, sizeof address);
		if (x.good)
			TimeText(x.lastGood, good, sizeof good);
		else
			std::snprintf(good, sizeof good, "-");
		Putf("%-*s  %*ld  %*ld  %*ld  %*llu  %*llu  %*llu  %*llu  %s\n", wAddress, address, wIn, x.in,
		     wOut, x.out, wFailed, x.failed, wFs, static_cast<unsigned long long>(x.filesSent), wBs,
		     static_cast<unsigned long long>(x.bytesSent), wFr,
		     static_cast<unsigned long long>(x.filesReceived), wBr,
		     static_cast<unsigned long long>(x.bytesReceived), good);
	}
}

const char *Plural(uint64_t n, const char *one, const char *many)
{
	return n == 1 ? one : many;
}

void SessionTotals(const Stats &s)
{
	const SessionStats &x = s.sessionTotals;
	Putf("Sessions: %ld incoming, %ld outgoing, %ld failed\n", x.in, x.out, x.failed);
	Putf("Sent: %llu %s, %llu %s\n", static_cast<unsigned long long>(x.filesSent),
	     Plural(x.filesSent, "file", "files"), static_cast<unsigned long long>(x.bytesSent),
	     Plural(x.bytesSent, "byte", "bytes"));
	Putf("Received: %llu %s, %llu %s\n", static_cast<unsigned long long>(x.filesReceived),
	     Plural(x.filesReceived, "file", "files"), static_cast<unsigned long long>(x.bytesReceived),
	     Plural(x.bytesReceived, "byte", "bytes"));
	if (x.good) {
		char when[kTimeTextMost];
		TimeText(x.lastGood, when, sizeof when);
		Putf("Last good session: %s\n", when);
	} else {
		Put("Last good session: none\n");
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
	if (s.sessions)
		SessionTotals(s);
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

} // namespace

void WriteStatsScreen(const Stats &s)
{
	if (s.calls == 0) {
		Put("No calls.\n");
		return;
	}
	int columns = Columns();
	bool blocks = ScreenIsUtf8();
	SystemsTable(s, columns);
	if (s.sessions)
		SessionsTable(s);
	if (s.firstDay >= 0) {
		DayChart(s, columns, blocks);
		HourChart(s, columns, blocks);
	}
	Totals(s);
}
