/*
 * zelga --stats for scripts: the figures (stats.h) as rows (tsv, csv)
 * of kind, key, calls, first, last and name, or as one JSON document.
 * Both end with the span in the page's buckets, the series to chart.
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

} // namespace

void WriteStatsRows(const Stats &s, Output f)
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

void WriteStatsJson(const Stats &s)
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
