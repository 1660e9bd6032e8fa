/*
 * zelga --stats for scripts: the figures (stats.h) as rows (tsv, csv)
 * of kind, key, calls, first, last and name, or as one JSON document.
 * Both end with the span in the page's buckets, the series to chart.
 *
 * When the calls are sessions the rows have eight columns more (the
 * sessions in and out, the failed, the files and bytes each way, the
 * last good one) and the document the same keys, on the totals and on
 * each system; the days and the buckets of the span carry their bytes
 * each way.  A history file's rows and document have none of them.
 */
#include "stats_writers.h"

#include <cstdio>
#include <cstring>

#include "charset.h"
#include "output.h"
#include "rows.h"

namespace {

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

/* The sessions' columns of a row, as their texts: empty for a row
 * that has none of their figures. */
enum { kSessionCells = 8 };
struct SessionCells {
	char cell[kSessionCells][kTimeTextMost];   /* the widest: a time */
};

const char *const kSessionColumns[kSessionCells] = {
	"incoming", "outgoing", "failed", "files_sent", "bytes_sent", "files_received",
	"bytes_received", "last_good"};

/* The rows' writing: the format, and whether the rows have the sessions' columns. */
struct RowsOut {
	Output f;
	bool sessions;
};

void Fields(const RowsOut &o, const char *kind, const char *key, const char *calls,
	    const char *first, const char *last, const char *name, const SessionCells *cells)
{
	Field(kind, o.f, false);
	Field(key, o.f, false);
	Field(calls, o.f, false);
	Field(first, o.f, false);
	Field(last, o.f, false);
	Field(name, o.f, !o.sessions);
	if (!o.sessions)
		return;
	for (int i = 0; i < kSessionCells; i++)
		Field(cells ? cells->cell[i] : "", o.f, i == kSessionCells - 1);
}

void Row(const RowsOut &o, const char *kind, const char *key, long calls, const char *first,
	 const char *last, const char *name, const SessionCells *cells = nullptr)
{
	char count[24];
	std::snprintf(count, sizeof count, "%ld", calls);
	Fields(o, kind, key, count, first, last, name, cells);
}

/* The cells of a system's sessions, or of all of them. */
void CellsOf(const SessionStats &x, SessionCells &c)
{
	std::snprintf(c.cell[0], sizeof c.cell[0], "%ld", x.in);
	std::snprintf(c.cell[1], sizeof c.cell[1], "%ld", x.out);
	std::snprintf(c.cell[2], sizeof c.cell[2], "%ld", x.failed);
	std::snprintf(c.cell[3], sizeof c.cell[3], "%llu", static_cast<unsigned long long>(x.filesSent));
	std::snprintf(c.cell[4], sizeof c.cell[4], "%llu", static_cast<unsigned long long>(x.bytesSent));
	std::snprintf(c.cell[5], sizeof c.cell[5], "%llu",
		      static_cast<unsigned long long>(x.filesReceived));
	std::snprintf(c.cell[6], sizeof c.cell[6], "%llu",
		      static_cast<unsigned long long>(x.bytesReceived));
	c.cell[7][0] = 0;
	if (x.good)
		TimeText(x.lastGood, c.cell[7], sizeof c.cell[7]);
}

/* The cells of a day's or a bucket's bytes each way, the others empty. */
void TrafficCells(uint64_t sent, uint64_t received, SessionCells &c)
{
	for (auto &cell : c.cell)
		cell[0] = 0;
	std::snprintf(c.cell[4], sizeof c.cell[4], "%llu", static_cast<unsigned long long>(sent));
	std::snprintf(c.cell[6], sizeof c.cell[6], "%llu", static_cast<unsigned long long>(received));
}

/* ---- The JSON document ---- */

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

/* The sessions' keys of a system or of all, with no brace around them. */
void JsonSessions(const SessionStats &x)
{
	Putf("\"incoming\":%ld,\"outgoing\":%ld,\"failed\":%ld,\"files_sent\":%llu,\"bytes_sent\":%llu,"
	     "\"files_received\":%llu,\"bytes_received\":%llu,\"last_good\":",
	     x.in, x.out, x.failed, static_cast<unsigned long long>(x.filesSent),
	     static_cast<unsigned long long>(x.bytesSent), static_cast<unsigned long long>(x.filesReceived),
	     static_cast<unsigned long long>(x.bytesReceived));
	if (!x.good) {
		Put("null");
		return;
	}
	char when[kTimeTextMost];
	TimeText(x.lastGood, when, sizeof when);
	Putf("\"%s\"", when);
}

/* A day's or a bucket's bytes each way, after its other keys. */
void JsonTraffic(uint64_t sent, uint64_t received)
{
	Putf(",\"bytes_sent\":%llu,\"bytes_received\":%llu", static_cast<unsigned long long>(sent),
	     static_cast<unsigned long long>(received));
}

} // namespace

void WriteStatsRows(const Stats &s, Output format)
{
	const RowsOut f = {format, s.sessions};
	SessionCells cells;
	for (int i = 0; i < kSessionCells; i++)
		std::snprintf(cells.cell[i], sizeof cells.cell[i], "%s", kSessionColumns[i]);
	Fields(f, "kind", "key", "calls", "first", "last", "name", &cells);
	char first[kTimeTextMost] = "", last[kTimeTextMost] = "", text[32], name[kNameUtf8Most];
	if (s.sessions)
		CellsOf(s.sessionTotals, cells);
	Row(f, "total", "calls", s.calls, "", "", "", &cells);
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
		if (s.sessions)
			CellsOf(SessionsOf(s, y), cells);
		Row(f, "system", address, y.calls, first, last, name, &cells);
	}
	for (size_t i = 0; i < s.days.size(); i++) {
		const DayCalls &d = s.days[i];
		DayText(d.day, text, sizeof text);
		if (s.sessions)
			TrafficCells(s.traffic[i].sent, s.traffic[i].received, cells);
		Row(f, "day", text, d.calls, "", "", "", &cells);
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
		TrafficCells(b.sent, b.received, cells);
		Row(f, "bucket", text, b.calls, first, last, "", &cells);
	}
}

void WriteStatsJson(const Stats &s)
{
	char text[64];
	Putf("{\"calls\":%ld,\"undated\":%ld,\"systems\":%zu,\"days\":%zu,", s.calls, s.undated,
	     s.systems.size(), s.days.size());
	if (s.sessions) {
		JsonSessions(s.sessionTotals);
		OutChar(',');
	}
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
		if (s.sessions) {
			OutChar(',');
			JsonSessions(SessionsOf(s, y));
		}
		OutChar('}');
	}
	Put("],\n\"per_day\":[");
	for (size_t i = 0; i < s.days.size(); i++) {
		DayText(s.days[i].day, text, sizeof text);
		Putf("%s\n{\"date\":\"%s\",\"calls\":%ld", i ? "," : "", text, s.days[i].calls);
		if (s.sessions)
			JsonTraffic(s.traffic[i].sent, s.traffic[i].received);
		OutChar('}');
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
		Putf("%s\n{\"label\":\"%s\",\"from\":\"%s\",\"to\":\"%s\",\"calls\":%ld",
		     comma ? "," : "", text, first, last, b.calls);
		if (s.sessions)
			JsonTraffic(b.sent, b.received);
		OutChar('}');
	}
	Put("]}}\n");
}
