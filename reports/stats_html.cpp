/*
 * zelga --stats --format html: the figures (stats.h) as one page that
 * stands on its own (no script, no file, font or style sheet fetched),
 * to open in any browser, mail or put on a web site: the totals, the
 * calls per day and per hour as inline SVG charts, and the per-system
 * table.
 *
 * Every text taken from the history file (the names) is escaped, so that
 * nothing a remote system sent becomes markup.  The charts scale with
 * the page through their viewBox.  On a narrow screen the day chart's
 * text grows within its box (a media query) and every other date label
 * goes, so that it stays readable on a phone; the hour chart is drawn
 * as rows, which read at any width, and is kept narrower than the page
 * on a wide screen.  The table scrolls inside its own box when a phone
 * is too narrow for it.
 *
 * When the calls are sessions (a mailer's log), the totals and the
 * table say how many went each way, how many failed, what moved each
 * way and when the last good one was, and a chart of the bytes received
 * and sent per day (in the calls chart's buckets) follows the calls'.
 *
 * Written through OutPut with small fixed buffers; nothing is allocated.
 */
#include "stats_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "calendar.h"
#include "output.h"

namespace {

/* ---- Writing ---- */

/* The length of the noncharacter (U+FDD0 to U+FDEF, U+FFFE and U+FFFF
 * of any plane) that starts at s, in well-formed UTF-8; 0 for none. */
size_t NoncharacterAt(const unsigned char *s, size_t n)
{
	if (n >= 3 && s[0] == 0xEF && ((s[1] == 0xB7 && s[2] >= 0x90 && s[2] <= 0xAF) ||
				       (s[1] == 0xBF && s[2] >= 0xBE)))
		return 3;
	if (n >= 4 && s[0] >= 0xF0 && (s[1] & 0x0F) == 0x0F && s[2] == 0xBF && s[3] >= 0xBE)
		return 4;
	return 0;
}

/*
 * Text as HTML character data or an attribute's value: & < > " ' as
 * references, every other byte as it is (the names are UTF-8 already,
 * with no control character).  A noncharacter, which an HTML document
 * may not hold (a name read as UTF-8 may), becomes U+FFFD.
 */
void PutEscaped(const char *text)
{
	const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
	size_t n = std::strlen(text);
	while (n > 0) {
		/* In chunks, each with room for a reference (six bytes at
		 * most) after any byte. */
		char *o = OutRoom(6 * 256);
		char *end = o + 6 * 256 - 6;
		while (n > 0 && o < end) {
			const char *ref = nullptr;
			size_t used = 1;
			switch (*s) {
			case '&': ref = "&amp;"; break;
			case '<': ref = "&lt;"; break;
			case '>': ref = "&gt;"; break;
			case '"': ref = "&quot;"; break;
			case '\'': ref = "&#39;"; break;
			default:
				used = NoncharacterAt(s, n);
				if (used > 0) {
					ref = "\uFFFD";
					break;
				}
				*o++ = static_cast<char>(*s++);
				n--;
				continue;
			}
			size_t r = std::strlen(ref);
			std::memcpy(o, ref, r);
			o += r;
			s += used;
			n -= used;
		}
		out.p = o;
	}
}

/* ---- Numbers ---- */

const char *CallWord(long n)
{
	return n == 1 ? "call" : "calls";
}

/* The smallest of 1, 2 and 5 times a power of ten that takes the axis
 * to most in four steps at most. */
long NiceStep(long most)
{
	for (long power = 1;; power *= 10)
		for (long m : {1, 2, 5})
			if (most <= 4 * m * power)
				return m * power;
}

/* ---- The page's frame ---- */

/*
 * Text widths in the charts are guessed, no font being known: 0.64 em a
 * character is wider than the digits of the usual sans-serif faces.
 * The day chart's text is kWideFont units high, kNarrowFont on a narrow
 * screen (the media query below); its layout leaves room for both.
 */
constexpr double kEm = 0.64;
constexpr double kWideFont = 14, kNarrowFont = 24, kHourFont = 18;

const char kStyle[] =
	":root{color-scheme:light dark;--fg:#1d2127;--muted:#59616c;--bg:#fff;--line:#d4d8dd;"
	"--bar:#2f6cb3;--top:#d0731f}\n"
	"@media (prefers-color-scheme:dark){:root{--fg:#e4e7eb;--muted:#a3abb5;--bg:#16191d;"
	"--line:#3a414b;--bar:#5d9be0;--top:#f09a4c}}\n"
	"*{box-sizing:border-box}\n"
	"body{margin:0;background:var(--bg);color:var(--fg);"
	"font:16px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,\"DejaVu Sans\",sans-serif}\n"
	"main{max-width:60rem;margin:0 auto;padding:1rem}\n"
	"h1{font-size:1.6rem;margin:.5rem 0 0}\n"
	"h2{font-size:1.25rem;margin:2rem 0 .75rem}\n"
	".sub{color:var(--muted);margin:.25rem 0 0}\n"
	".totals{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:.3rem 1.25rem;"
	"margin:0}\n"
	".totals dt{color:var(--muted)}\n"
	".totals dd{margin:0;font-variant-numeric:tabular-nums}\n"
	"svg{display:block;width:100%;height:auto}\n"
	"svg text{fill:var(--fg);font-family:inherit}\n"
	"svg.hours{max-width:32rem}\n"
	"svg .head{font-weight:600}\n"
	"svg .bar{fill:var(--bar)}\n"
	"svg .top{fill:var(--top)}\n"
	"svg .grid{stroke:var(--line);stroke-width:1}\n"
	"svg .axis{stroke:var(--muted);stroke-width:1.5}\n"
	".scroll{overflow-x:auto}\n"
	"table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}\n"
	"th,td{padding:.35rem .6rem;text-align:left;vertical-align:top;"
	"border-bottom:1px solid var(--line)}\n"
	"thead th{border-bottom:2px solid var(--muted);white-space:nowrap}\n"
	"tbody th{font-weight:normal;white-space:nowrap}\n"
	".n{text-align:right}\n"
	".t,td.w{white-space:nowrap}\n"
	"@media (max-width:36em){td.w{white-space:normal}th,td{padding:.3rem .4rem}}\n"
	"td.name{min-width:9rem;overflow-wrap:anywhere}\n";

void Head(const Stats &s)
{
	Put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
	    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
	if (s.firstDay >= 0) {
		char first[32], last[32];
		DayText(s.firstDay, first, sizeof first);
		DayText(s.lastDay, last, sizeof last);
		Putf("<title>Calls from %s to %s</title>\n", first, last);
	} else {
		Put(s.calls == 0 ? "<title>No calls</title>\n" : "<title>Calls</title>\n");
	}
	Put("<style>\n");
	Put(kStyle);
	/* The sizes the charts' layout is made for; the narrow one last, to win. */
	Putf("svg.days text{font-size:%.0fpx}\nsvg.hours text{font-size:%.0fpx}\n"
	     "@media (max-width:36em){svg.days text{font-size:%.0fpx}svg.days .minor{display:none}}\n",
	     kWideFont, kHourFont, kNarrowFont);
	if (s.sessions)
		Putf(":root{--sent:#3a8a3f}\n@media (prefers-color-scheme:dark){:root{--sent:#72c476}}\n"
		     "svg .rcvd{fill:var(--bar)}\nsvg .sent{fill:var(--sent)}\n"
		     "svg.traffic text{font-size:%.0fpx}\n"
		     "@media (max-width:36em){svg.traffic text{font-size:%.0fpx}svg.traffic .minor{display:none}}\n",
		     kWideFont, kNarrowFont);
	Put("</style>\n</head>\n<body>\n<main>\n<h1>Calls</h1>\n");
}

unsigned long long Wide(uint64_t n)
{
	return static_cast<unsigned long long>(n);
}

/* "3 files, 1234 bytes" */
void PutMoved(uint64_t files, uint64_t bytes)
{
	Putf("%llu %s, %llu %s", Wide(files), files == 1 ? "file" : "files", Wide(bytes),
	     bytes == 1 ? "byte" : "bytes");
}

void SessionTotals(const SessionStats &x)
{
	Putf("<dt>Sessions</dt><dd>%ld incoming, %ld outgoing, %ld failed</dd>\n", x.in, x.out, x.failed);
	Put("<dt>Sent</dt><dd>");
	PutMoved(x.filesSent, x.bytesSent);
	Put("</dd>\n<dt>Received</dt><dd>");
	PutMoved(x.filesReceived, x.bytesReceived);
	Put("</dd>\n<dt>Last good session</dt><dd>");
	if (x.good) {
		char when[kTimeTextMost];
		TimeText(x.lastGood, when, sizeof when);
		Putf("<span class=\"t\">%s</span>", when);
	} else {
		Put("none");
	}
	Put("</dd>\n");
}

void Totals(const Stats &s)
{
	Put("<h2>Totals</h2>\n<dl class=\"totals\">\n");
	Putf("<dt>Calls</dt><dd>%ld</dd>\n<dt>Systems</dt><dd>%zu</dd>\n", s.calls, s.systems.size());
	if (s.firstDay >= 0) {
		char first[32], last[32], busiest[32];
		DayText(s.firstDay, first, sizeof first);
		DayText(s.lastDay, last, sizeof last);
		DayText(s.busiestDay, busiest, sizeof busiest);
		long span = static_cast<long>(s.lastDay - s.firstDay + 1);
		Putf("<dt>Days with calls</dt><dd>%zu of %ld %s, <span class=\"t\">%s</span> to "
		     "<span class=\"t\">%s</span></dd>\n",
		     s.days.size(), span, span == 1 ? "day" : "days", first, last);
		long most = CallsOn(s, s.busiestDay);
		Putf("<dt>Busiest day</dt><dd>%s, %ld %s</dd>\n", busiest, most, CallWord(most));
		long hour = s.hours[s.busiestHour];
		Putf("<dt>Busiest hour</dt><dd>%02d:00\u2013%02d:59, %ld %s</dd>\n", s.busiestHour,
		     s.busiestHour, hour, CallWord(hour));
	}
	if (s.undated > 0)
		Putf("<dt>Calls with no real date</dt><dd>%ld (in neither chart)</dd>\n", s.undated);
	if (s.sessions)
		SessionTotals(s.sessionTotals);
	Put("</dl>\n");
}

/* ---- Calls per day ---- */

/* Room above and below the plot for the narrow screen's larger text: the
 * count axis's 0 must clear the date labels, they the axis's name. */
constexpr double kDayWidth = 800, kDayHeight = 350;
constexpr double kPlotTop = 50, kPlotBottom = 266, kPlotRight = 790;
constexpr double kDateBaseline = kPlotBottom + 38;

/*
 * One bar per day for a span of up to kPageBuckets days; a longer span
 * (calls of years, or a stray date) in bars of weeks, months, years or
 * more, the finest that keep them kPageBuckets at most (stats.h): a bar
 * per day there would be thinner than a pixel, and the page would grow
 * with the span.
 */
struct DayBars {
	BucketUnit unit;
	int n;
	Bucket bar[kPageBuckets];
	long most;
	double left, width;      /* the plot's left edge and width */
};

void BinDays(const Stats &s, DayBars &b)
{
	b.unit = ChooseBuckets(s, kPageBuckets);
	b.n = 0;
	b.most = 0;
	BucketWalk w;
	for (StartBuckets(s, b.unit, w); b.n < kPageBuckets && NextBucket(s, w, b.bar[b.n]); b.n++)
		if (b.bar[b.n].calls > b.most)
			b.most = b.bar[b.n].calls;
}

/* The days the bars span, from the first one's first day. */
double BarDays(const DayBars &b)
{
	return static_cast<double>(b.bar[b.n - 1].to - b.bar[0].from + 1);
}

/* The x of the middle of a day, within its bar as far into it as the day is. */
double DayX(const Stats &s, const DayBars &b, int64_t day)
{
	int64_t i = BucketIndex(s, b.unit, day);
	const Bucket &in = b.bar[i];
	double into = (static_cast<double>(day - in.from) + 0.5) / static_cast<double>(in.to - in.from + 1);
	return b.left + (static_cast<double>(i) + into) * b.width / b.n;
}

/* The count axis up to top, a whole number of steps; its lines across the plot. */
void CountAxis(const DayBars &b, long step, long top)
{
	for (long c = 0; c <= top; c += step) {
		double y = kPlotBottom -
			   static_cast<double>(c) * (kPlotBottom - kPlotTop) / static_cast<double>(top);
		if (c > 0)
			Putf("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
			     b.left, y, kPlotRight, y);
		Putf("<text x=\"%.1f\" y=\"%.1f\" dy=\"0.35em\" text-anchor=\"end\">%ld</text>\n", b.left - 8,
		     y, c);
	}
}

void Bars(const Stats &s, const DayBars &b, long top)
{
	double slot = b.width / b.n;
	/* Apart when there is room; no wider than a tenth of the plot, so
	 * that a few days read as bars rather than as blocks. */
	double gap = slot >= 4 ? slot * 0.2 : 0;
	if (slot - gap > 80)
		gap = slot - 80;
	char from[32], to[32];
	for (int i = 0; i < b.n; i++) {
		long c = b.bar[i].calls;
		if (c == 0)
			continue;
		double h = static_cast<double>(c) * (kPlotBottom - kPlotTop) / static_cast<double>(top);
		if (h < 1)
			h = 1;
		bool busiest = b.unit == kDayBuckets && b.bar[i].from == s.busiestDay;
		Putf("<rect class=\"bar%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\">",
		     busiest ? " top" : "", b.left + i * slot + gap / 2, kPlotBottom - h, slot - gap, h);
		DayText(b.bar[i].from, from, sizeof from);
		if (b.unit == kDayBuckets) {
			Putf("<title>%s: %ld %s</title></rect>\n", from, c, CallWord(c));
		} else {
			DayText(b.bar[i].to, to, sizeof to);
			Putf("<title>%s to %s: %ld %s</title></rect>\n", from, to, c, CallWord(c));
		}
	}
}

/* A step between date labels: so many days, months or years. */
enum DateUnit { kDays, kMonths, kYears };
struct DateStep {
	DateUnit unit;
	int n;
};

int LabelChars(DateUnit u)
{
	return u == kDays ? 10 : u == kMonths ? 8 : 5;
}

double StepDays(const DateStep &st)
{
	return st.unit == kDays ? st.n : st.unit == kMonths ? 28.0 * st.n : 365.0 * st.n;
}

/* The finest step whose labels, at their closest, are apart by more than
 * their width at the wide screen's size; false if none is. */
bool ChooseDateStep(const DayBars &b, DateStep &chosen)
{
	static const DateStep steps[] = {
		{kDays, 1}, {kDays, 2}, {kDays, 7}, {kDays, 14}, {kMonths, 1}, {kMonths, 2},
		{kMonths, 3}, {kMonths, 6}, {kYears, 1}, {kYears, 2}, {kYears, 5}, {kYears, 10},
		{kYears, 20}, {kYears, 50}, {kYears, 100}, {kYears, 200}, {kYears, 500},
		{kYears, 1000}, {kYears, 2000}, {kYears, 5000}, {kYears, 10000}};
	double perDay = b.width / BarDays(b);
	for (const DateStep &st : steps)
		if (StepDays(st) * perDay >= LabelChars(st.unit) * kEm * kWideFont + 16) {
			chosen = st;
			return true;
		}
	return false;
}

/* The first labelled day on or after day, and the one after a labelled
 * day; -1 past the year the calendar reaches. */
int64_t FirstTick(const DateStep &st, int64_t day)
{
	int y, m, d;
	DayDate(day, y, m, d);
	switch (st.unit) {
	case kDays:
		/* Weeks start on Mondays (day 0 was one); days at the span's first. */
		return st.n < 7 ? day : day + (7 - DayOfWeek(day)) % 7;
	case kMonths:
		if (d > 1 && ++m > 12) {
			m = 1;
			y++;
		}
		while ((m - 1) % st.n != 0)
			if (++m > 12) {
				m = 1;
				y++;
			}
		break;
	case kYears:
		if (m > 1 || d > 1)
			y++;
		y = (y + st.n - 1) / st.n * st.n;
		m = 1;
		break;
	}
	return y > 32767 ? -1 : DayNumber(y, m, 1);
}

int64_t NextTick(const DateStep &st, int64_t day)
{
	if (st.unit == kDays)
		return day + st.n;
	int y, m, d;
	DayDate(day, y, m, d);
	if (st.unit == kYears)
		y += st.n;
	else if ((m += st.n) > 12) {
		m -= 12;
		y++;
	}
	return y > 32767 ? -1 : DayNumber(y, m, 1);
}

void DateLabel(const DateStep &st, int64_t day, char *buf, size_t cap)
{
	static const char *const month[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
					    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	int y, m, d;
	DayDate(day, y, m, d);
	if (st.unit == kDays)
		DayText(day, buf, cap);
	else if (st.unit == kMonths)
		std::snprintf(buf, cap, "%s %04d", month[m - 1], y);
	else
		std::snprintf(buf, cap, "%04d", y);
}

/*
 * The date axis: a tick and a label at each step.  A label that would
 * leave the chart is left out; on a narrow screen only every k-th label
 * stays (the others are "minor"), k as its larger text needs.
 */
void DateAxis(const Stats &s, const DayBars &b)
{
	DateStep st;
	if (!ChooseDateStep(b, st))
		return;
	double perDay = b.width / BarDays(b);
	double narrowWidth = LabelChars(st.unit) * kEm * kNarrowFont;
	int every = static_cast<int>((narrowWidth + 16) / (StepDays(st) * perDay)) + 1;
	char label[32];
	int k = 0;
	for (int64_t t = FirstTick(st, s.firstDay); t >= 0 && t <= s.lastDay; t = NextTick(st, t)) {
		double x = DayX(s, b, t);
		Putf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x, kPlotBottom,
		     x, kPlotBottom + 6);
		DateLabel(st, t, label, sizeof label);
		double half = static_cast<double>(std::strlen(label)) * kEm / 2;
		if (x - half * kWideFont < 0 || x + half * kWideFont > kDayWidth)
			continue;
		bool minor = k++ % every != 0 || x - half * kNarrowFont < 0 ||
			     x + half * kNarrowFont > kDayWidth;
		Putf("<text%s x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
		     minor ? " class=\"minor\"" : "", x, kDateBaseline, label);
	}
}

/* The foot of a chart over the dates: its axis, the dates, their label. */
void DateFoot(const Stats &s, const DayBars &b)
{
	Putf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", b.left,
	     kPlotBottom, kPlotRight, kPlotBottom);
	DateAxis(s, b);
	Putf("<text class=\"head\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">Date</text>\n",
	     (b.left + kPlotRight) / 2, kDayHeight - 8);
	Put("</svg>\n");
}

void DayChart(const Stats &s)
{
	DayBars b;
	BinDays(s, b);
	long step = NiceStep(b.most);
	long top = (b.most + step - 1) / step * step;
	b.left = 20 + DigitCount(top) * kEm * kNarrowFont;
	b.width = kPlotRight - b.left;

	char first[32], last[32];
	DayText(s.firstDay, first, sizeof first);
	DayText(s.lastDay, last, sizeof last);
	const char *per = BucketName(b.unit);
	static const char *const each[] = {
		"", " Each bar is a week from a Monday.", " Each bar is a month.", " Each bar is a year.",
		" Each bar is ten years.", " Each bar is a hundred years.", " Each bar is a thousand years."};

	Putf("<h2>Calls per %s</h2>\n", per);
	Putf("<svg class=\"days\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
	     "aria-label=\"Calls per %s from %s to %s\">\n",
	     kDayWidth, kDayHeight, per, first, last);
	Putf("<title>Calls per %s from %s to %s</title>\n", per, first, last);
	long dated = s.calls - s.undated;
	Putf("<desc>A bar chart of %ld dated %s over %lld days, %zu of them with calls; "
	     "at most %ld %s in one %s.%s</desc>\n",
	     dated, CallWord(dated), static_cast<long long>(s.lastDay - s.firstDay + 1), s.days.size(),
	     b.most, CallWord(b.most), b.unit == kDayBuckets ? "day" : "bar", each[b.unit]);
	Put("<text class=\"head\" x=\"0\" y=\"28\">Calls</text>\n");
	CountAxis(b, step, top);
	Bars(s, b, top);
	DateFoot(s, b);
}

/* ---- Bytes per day, for sessions ---- */

/*
 * Bytes on the axis: 1, 2 or 5 times a power of ten a step, written in
 * the unit of a thousand's power of the top ("0", "500 kB", "1.5 MB"):
 * doubles, whose 53 bits are plenty for a chart.
 */
double NiceByteStep(double most)
{
	for (double power = 1;; power *= 10)
		for (double m : {1.0, 2.0, 5.0})
			if (most <= 4 * m * power)
				return m * power;
}

void ByteText(double v, double top, char *text, size_t cap)
{
	static const char *const unit[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
	int k = 0;
	double scale = 1;
	while (k < 7 && top >= scale * 1000) {
		scale *= 1000;
		k++;
	}
	if (v == 0)
		std::snprintf(text, cap, "0");
	else
		std::snprintf(text, cap, "%.3g %s", v / scale, unit[k]);
}

/* The byte axis up to top, a whole number of steps; its lines across the plot. */
void ByteAxis(const DayBars &b, double step, double top)
{
	char label[32];
	for (int i = 0; i * step <= top * (1 + 1e-9); i++) {
		double v = i * step;
		double y = kPlotBottom - v * (kPlotBottom - kPlotTop) / top;
		if (i > 0)
			Putf("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
			     b.left, y, kPlotRight, y);
		ByteText(v, top, label, sizeof label);
		Putf("<text x=\"%.1f\" y=\"%.1f\" dy=\"0.35em\" text-anchor=\"end\">%s</text>\n", b.left - 8,
		     y, label);
	}
}

/* A bar of bytes out of top, at x, so wide; none for no bytes. */
void ByteBar(const DayBars &b, int i, const char *cls, const char *way, uint64_t bytes, double top,
	     double x, double width)
{
	if (bytes == 0)
		return;
	double h = static_cast<double>(bytes) * (kPlotBottom - kPlotTop) / top;
	if (h < 1)
		h = 1;
	Putf("<rect class=\"%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\">", cls, x,
	     kPlotBottom - h, width, h);
	char from[32], to[32];
	DayText(b.bar[i].from, from, sizeof from);
	if (b.unit == kDayBuckets) {
		Putf("<title>%s: %llu %s %s</title></rect>\n", from, Wide(bytes), bytes == 1 ? "byte" : "bytes",
		     way);
	} else {
		DayText(b.bar[i].to, to, sizeof to);
		Putf("<title>%s to %s: %llu %s %s</title></rect>\n", from, to, Wide(bytes),
		     bytes == 1 ? "byte" : "bytes", way);
	}
}

/* Two bars a bucket, the bytes received and then those sent. */
void TrafficBars(const DayBars &b, double top)
{
	double slot = b.width / b.n;
	double gap = slot >= 4 ? slot * 0.2 : 0;
	if (slot - gap > 80)
		gap = slot - 80;
	double half = (slot - gap) / 2;
	for (int i = 0; i < b.n; i++) {
		double x = b.left + i * slot + gap / 2;
		ByteBar(b, i, "rcvd", "received", b.bar[i].received, top, x, half);
		ByteBar(b, i, "sent", "sent", b.bar[i].sent, top, x + half, half);
	}
}

/* Which colour is which, at the top right. */
void TrafficKey()
{
	/* The names' widths at the narrow screen's size, so that they
	 * never reach the head at the left. */
	const double received = 8 * kEm * kNarrowFont, sent = 4 * kEm * kNarrowFont;
	double x = kPlotRight - sent;
	Putf("<text x=\"%.1f\" y=\"28\">Sent</text>\n", x);
	Putf("<rect class=\"sent\" x=\"%.1f\" y=\"14\" width=\"16\" height=\"16\"/>\n", x - 22);
	x -= 22 + 24 + received;
	Putf("<text x=\"%.1f\" y=\"28\">Received</text>\n", x);
	Putf("<rect class=\"rcvd\" x=\"%.1f\" y=\"14\" width=\"16\" height=\"16\"/>\n", x - 22);
}

void TrafficChart(const Stats &s)
{
	DayBars b;
	BinDays(s, b);
	uint64_t most = 0;
	for (int i = 0; i < b.n; i++)
		most = std::max({most, b.bar[i].sent, b.bar[i].received});
	double step = NiceByteStep(most > 0 ? static_cast<double>(most) : 1);
	double top = std::ceil((most > 0 ? static_cast<double>(most) : 1) / step) * step;
	/* Room for the longest label of the axis at the narrow screen's size. */
	size_t widest = 1;
	char label[32];
	for (int i = 0; i * step <= top * (1 + 1e-9); i++) {
		ByteText(i * step, top, label, sizeof label);
		widest = std::max(widest, std::strlen(label));
	}
	b.left = 20 + static_cast<double>(widest) * kEm * kNarrowFont;
	b.width = kPlotRight - b.left;

	char first[32], last[32];
	DayText(s.firstDay, first, sizeof first);
	DayText(s.lastDay, last, sizeof last);
	const char *per = BucketName(b.unit);
	const SessionStats &x = s.sessionTotals;
	Putf("<h2>Traffic per %s</h2>\n", per);
	Putf("<svg class=\"traffic\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
	     "aria-label=\"Bytes received and sent per %s from %s to %s\">\n",
	     kDayWidth, kDayHeight, per, first, last);
	Putf("<title>Bytes received and sent per %s from %s to %s</title>\n", per, first, last);
	Putf("<desc>Two bars a %s, the bytes received and the bytes sent: %llu received and %llu sent "
	     "in all; at most %llu in one %s.</desc>\n",
	     b.unit == kDayBuckets ? "day" : "bar", Wide(x.bytesReceived), Wide(x.bytesSent), Wide(most),
	     b.unit == kDayBuckets ? "day" : "bar");
	Put("<text class=\"head\" x=\"0\" y=\"28\">Bytes</text>\n");
	TrafficKey();
	ByteAxis(b, step, top);
	TrafficBars(b, top);
	DateFoot(s, b);
}

/* ---- Calls per hour ---- */

/* A row per hour, top to bottom, its count at the end of its bar. */
constexpr double kHourWidth = 600, kHourTop = 34, kHourRow = 26, kHourLeft = 64;

void HourChart(const Stats &s)
{
	long most = 0;
	for (long c : s.hours)
		if (c > most)
			most = c;
	double height = kHourTop + 24 * kHourRow + 6;
	double longest = kHourWidth - kHourLeft - (DigitCount(most) * kEm * kHourFont + 10);

	Put("<h2>Calls per hour</h2>\n");
	Putf("<svg class=\"hours\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
	     "aria-label=\"Calls per hour of the day\">\n",
	     kHourWidth, height);
	Put("<title>Calls per hour of the day</title>\n");
	Putf("<desc>A bar for each hour from 00 to 23, with its count; the busiest hour is %02d, "
	     "with %ld %s.</desc>\n",
	     s.busiestHour, s.hours[s.busiestHour], CallWord(s.hours[s.busiestHour]));
	Putf("<text class=\"head\" x=\"%.0f\" y=\"22\" text-anchor=\"end\">Hour</text>\n"
	     "<text class=\"head\" x=\"%.0f\" y=\"22\">Calls</text>\n",
	     kHourLeft - 10, kHourLeft);
	for (int i = 0; i < 24; i++) {
		double y = kHourTop + i * kHourRow;
		double w = most > 0 ? static_cast<double>(s.hours[i]) * longest / static_cast<double>(most) : 0;
		if (s.hours[i] > 0 && w < 1)
			w = 1;
		Putf("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%02d</text>\n", kHourLeft - 10,
		     y + 19, i);
		if (s.hours[i] > 0)
			Putf("<rect class=\"bar%s\" x=\"%.0f\" y=\"%.1f\" width=\"%.2f\" height=\"18\"/>\n",
			     i == s.busiestHour ? " top" : "", kHourLeft, y + 4, w);
		Putf("<text class=\"count\" x=\"%.2f\" y=\"%.1f\">%ld</text>\n", kHourLeft + w + 6, y + 19,
		     s.hours[i]);
	}
	Putf("<line class=\"axis\" x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\"/>\n", kHourLeft,
	     kHourTop, kHourLeft, kHourTop + 24 * kHourRow);
	Put("</svg>\n");
}

/* ---- Systems ---- */

/* A date and time that breaks, if it must, between the two only. */
void PutWhen(const CallTime &t)
{
	char when[kTimeTextMost];
	TimeText(t, when, sizeof when);
	char *space = std::strchr(when, ' ');
	if (space)
		*space = 0;
	Putf("<td class=\"w\"><span class=\"t\">%s</span> <span class=\"t\">%s</span></td>", when,
	     space ? space + 1 : "");
}

/* A system's sessions: the cells after its last call's. */
void SessionCells(const SessionStats &x)
{
	Putf("<td class=\"n\">%ld</td><td class=\"n\">%ld</td><td class=\"n\">%ld</td>"
	     "<td class=\"n\">%llu</td><td class=\"n\">%llu</td><td class=\"n\">%llu</td>"
	     "<td class=\"n\">%llu</td>",
	     x.in, x.out, x.failed, Wide(x.filesSent), Wide(x.bytesSent), Wide(x.filesReceived),
	     Wide(x.bytesReceived));
	if (x.good)
		PutWhen(x.lastGood);
	else
		Put("<td>none</td>");
}

void SystemsTable(const Stats &s)
{
	/* The box scrolls when the screen is too narrow: it takes the focus,
	 * so that it scrolls from the keyboard too. */
	Put("<h2 id=\"systems\">Systems</h2>\n"
	    "<div class=\"scroll\" role=\"region\" aria-labelledby=\"systems\" tabindex=\"0\">\n"
	    "<table>\n<thead><tr><th scope=\"col\">Address</th><th scope=\"col\" class=\"n\">Calls</th>"
	    "<th scope=\"col\">First call</th>"
	    "<th scope=\"col\">Last call</th>");
	if (s.sessions)
		Put("<th scope=\"col\" class=\"n\">In</th><th scope=\"col\" class=\"n\">Out</th>"
		    "<th scope=\"col\" class=\"n\">Failed</th><th scope=\"col\" class=\"n\">Files sent</th>"
		    "<th scope=\"col\" class=\"n\">Bytes sent</th>"
		    "<th scope=\"col\" class=\"n\">Files received</th>"
		    "<th scope=\"col\" class=\"n\">Bytes received</th><th scope=\"col\">Last good session</th>");
	Put("<th scope=\"col\">Name</th></tr></thead>\n<tbody>\n");
	char name[kNameUtf8Most];
	for (const SystemStats &y : s.systems) {
		Putf("<tr><th scope=\"row\">%d:%d/%d.%d</th><td class=\"n\">%ld</td>", y.zone, y.net, y.node,
		     y.point, y.calls);
		PutWhen(y.first);
		PutWhen(y.last);
		if (s.sessions)
			SessionCells(SessionsOf(s, y));
		Put("<td class=\"name\">");
		SystemName(s, y, name, sizeof name);
		PutEscaped(name);
		Put("</td></tr>\n");
	}
	Put("</tbody>\n</table>\n</div>\n");
}

} // namespace

void WriteStatsHtml(const Stats &s)
{
	Head(s);
	if (s.calls == 0) {
		Put("<p>There are no calls: the file holds none of those asked for.</p>\n");
	} else {
		if (s.firstDay >= 0) {
			char first[32], last[32];
			DayText(s.firstDay, first, sizeof first);
			DayText(s.lastDay, last, sizeof last);
			Putf("<p class=\"sub\">From %s to %s</p>\n", first, last);
		}
		Totals(s);
		if (s.firstDay >= 0) {
			DayChart(s);
			if (s.sessions)
				TrafficChart(s);
			HourChart(s);
		} else {
			Put("<p>No call has a real date and time: there are no charts.</p>\n");
		}
		SystemsTable(s);
	}
	Put("</main>\n</body>\n</html>\n");
}
