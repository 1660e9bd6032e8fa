/*
 * zelga --stats: the figures gathered over the calls picked, and what
 * their writers share: the buckets of the span, the texts of days,
 * times and addresses, and the systems' names.  The writers (the
 * terminal's in stats_screen.cpp, the scripts' in stats_rows.cpp, the
 * page's in stats_html.cpp) read the figures; nothing here calls them.
 *
 * One entry per system (48 bytes and a slot of the table that finds it,
 * its latest name apart) and one per day with calls: a file of a million
 * calls from a few thousand systems takes a few hundred KiB, one of a
 * million systems about 100 MB.  The sessions of a mailer's log add
 * their own figures, some 72 bytes a system and 16 a day, and no more
 * for the number of sessions.  When memory runs out the run ends with
 * a line that says so, status 1.
 */
#include "stats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "calendar.h"
#include "charset.h"
#include "ending.h"
#include "format.h"
#include "output.h"
#include "program.h"
#include "select.h"
#include "session.h"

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
	int64_t day = -1;        /* the day counted last, and its entries: calls come in order */
	long *dayCalls = nullptr;
	std::unordered_map<int64_t, DayTraffic> traffic;   /* of sessions only */
	DayTraffic *dayTraffic = nullptr;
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
	EndZelga(kExitFailed, {"out of memory after ", n, " systems"});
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
	/* A session that never got as far as the remote's name (a call
	 * refused) leaves the name the system gave before. */
	if (n == 0 && s.sessions && y.calls > 1)
		return;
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

/* What session x did, into the figures f of its system or of all;
 * it began at t. */
void CountSession(SessionStats &f, const Session &x, const CallTime &t)
{
	if (x.direction == SessionDirection::kIn)
		f.in++;
	else
		f.out++;
	f.filesSent += x.filesSent;
	f.bytesSent += x.bytesSent;
	f.filesReceived += x.filesReceived;
	f.bytesReceived += x.bytesReceived;
	if (x.result != SessionResult::kOk) {
		f.failed++;
		return;
	}
	/* The later in the log of two at the same minute. */
	if (!f.good || !Earlier(t, f.lastGood)) {
		f.lastGood = t;
		f.good = true;
	}
}

void CountCall(const Historia &h)
{
	Stats &s = g.s;
	s.calls++;
	int64_t minute = CallMinute(h);
	SystemStats &y = SystemOf(g, h);
	Count(s, y, h, minute >= 0);
	const Session *x = s.sessions ? gSession : nullptr;
	if (s.sessions) {
		/* A new system is the last: its entry is made with it. */
		size_t i = static_cast<size_t>(&y - s.systems.data());
		if (i == s.sessionsOf.size())
			s.sessionsOf.push_back({});
		if (x) {
			const CallTime t = TimeOf(h);
			CountSession(s.sessionsOf[i], *x, t);
			CountSession(s.sessionTotals, *x, t);
		}
	}
	if (minute < 0) {
		s.undated++;
		return;
	}
	int64_t day = minute / 1440;
	if (day != g.day) {
		g.day = day;
		g.dayCalls = &g.days[day];
		if (s.sessions)
			g.dayTraffic = &g.traffic[day];
	}
	++*g.dayCalls;
	if (x) {
		g.dayTraffic->sent += x->bytesSent;
		g.dayTraffic->received += x->bytesReceived;
	}
	s.hours[minute / 60 % 24]++;
}
bool MoreCalls(const SystemStats &a, const SystemStats &b)
{
	if (a.calls != b.calls)
		return a.calls > b.calls;
	const int x[] = {a.zone, a.net, a.node, a.point}, y[] = {b.zone, b.net, b.node, b.point};
	return std::lexicographical_compare(x, x + 4, y, y + 4);
}

/* The systems and their sessions' figures in the order of MoreCalls,
 * each system's figures still beside it. */
void SortSystemsAndSessions(Stats &s)
{
	std::vector<uint32_t> order(s.systems.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = static_cast<uint32_t>(i);
	std::sort(order.begin(), order.end(),
		  [&s](uint32_t a, uint32_t b) { return MoreCalls(s.systems[a], s.systems[b]); });
	std::vector<SystemStats> systems;
	std::vector<SessionStats> sessions;
	systems.reserve(order.size());
	sessions.reserve(order.size());
	for (uint32_t i : order) {
		systems.push_back(s.systems[i]);
		sessions.push_back(s.sessionsOf[i]);
	}
	s.systems.swap(systems);
	s.sessionsOf.swap(sessions);
}

/* The gathered figures in the order they are written. */
void Finish(Gathering &gathered)
{
	std::vector<uint64_t>().swap(gathered.slots);
	Stats &s = gathered.s;
	/* Each address once: the order is total. */
	if (s.sessions)
		SortSystemsAndSessions(s);
	else
		std::sort(s.systems.begin(), s.systems.end(), MoreCalls);
	s.days.reserve(gathered.days.size());
	for (const auto &e : gathered.days)
		s.days.push_back({e.first, e.second});
	std::unordered_map<int64_t, long>().swap(gathered.days);
	std::sort(s.days.begin(), s.days.end(),
		  [](const DayCalls &a, const DayCalls &b) { return a.day < b.day; });
	if (s.sessions) {
		s.traffic.reserve(s.days.size());
		for (const DayCalls &d : s.days)
			s.traffic.push_back(gathered.traffic[d.day]);
		std::unordered_map<int64_t, DayTraffic>().swap(gathered.traffic);
	}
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

} // namespace

void GatherSessions()
{
	g.s.sessions = true;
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

const Stats &GatheredStats()
{
	try {
		Finish(g);
	} catch (const std::bad_alloc &) {
		OutOfMemory();
	}
	return g.s;
}

void AddressText(const SystemStats &y, char *text, size_t cap)
{
	std::snprintf(text, cap, "%d:%d/%d.%d", y.zone, y.net, y.node, y.point);
}

void Put(const char *s)
{
	OutPut(s, std::strlen(s));
}

void Putf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	FormatThrough(OutPut, fmt, ap);
	va_end(ap);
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

int DigitCount(uint64_t n)
{
	int k = 1;
	while (n >= 10) {
		n /= 10;
		k++;
	}
	return k;
}
const SessionStats &SessionsOf(const Stats &s, const SystemStats &y)
{
	return s.sessionsOf[static_cast<size_t>(&y - s.systems.data())];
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
	b.sent = b.received = 0;
	for (; w.k < s.days.size() && s.days[w.k].day < w.next; w.k++) {
		b.calls += s.days[w.k].calls;
		if (s.sessions) {
			b.sent += s.traffic[w.k].sent;
			b.received += s.traffic[w.k].received;
		}
	}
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
