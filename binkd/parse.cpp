/*
 * binkd's log lines read into sessions.  Each line is looked at once:
 * its fixed head (marker, date, time, PID) by position, its text by its
 * first byte and then the few beginnings that matter; most of a log's
 * lines are none of them.
 */
#include "parse.h"

#include <algorithm>
#include <cstring>

#include "ascii.h"
#include "calendar.h"
#include "sixteen.h"

namespace {

/* binkd ends no more sessions at once than this on a busy hub; past
 * it, the longest open one is taken as cut off. */
const size_t kOpenMost = 256;

/* A line's bytes before its LF: the longest line and a CR. */
const size_t kRawLineMost = kLogLineMost + 1;

struct Line {
	char marker;
	int month, day, hour, minute, second;
	int16_t era;
	uint32_t pid;
	const char *text;
	size_t n;
};

bool Digit(char c)
{
	return c >= '0' && c <= '9';
}

int TwoDigits(const char *s)
{
	return (s[0] - '0') * 10 + (s[1] - '0');
}

/* The three letters of an English month's name, as one number. */
constexpr uint32_t Letters(char a, char b, char c)
{
	return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
	       static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
	       static_cast<unsigned char>(c);
}

int MonthOf(const char *s)
{
	switch (Letters(s[0], s[1], s[2])) {
	case Letters('J', 'a', 'n'): return 1;
	case Letters('F', 'e', 'b'): return 2;
	case Letters('M', 'a', 'r'): return 3;
	case Letters('A', 'p', 'r'): return 4;
	case Letters('M', 'a', 'y'): return 5;
	case Letters('J', 'u', 'n'): return 6;
	case Letters('J', 'u', 'l'): return 7;
	case Letters('A', 'u', 'g'): return 8;
	case Letters('S', 'e', 'p'): return 9;
	case Letters('O', 'c', 't'): return 10;
	case Letters('N', 'o', 'v'): return 11;
	case Letters('D', 'e', 'c'): return 12;
	}
	return 0;
}

bool ReadMarker(char c)
{
	return c == ' ' || c == '+' || c == '-' || c == '!' || c == '?';
}

/* The date and time of "+ 26 Dec 04:30:47 [": false unless they are one. */
bool ReadWhen(const char *s, Line &l)
{
	if (s[1] != ' ' || s[4] != ' ' || s[8] != ' ' || s[11] != ':' || s[14] != ':' ||
	    s[17] != ' ' || s[18] != '[')
		return false;
	if (!Digit(s[2]) || !Digit(s[3]) || !Digit(s[9]) || !Digit(s[10]) || !Digit(s[12]) ||
	    !Digit(s[13]) || !Digit(s[15]) || !Digit(s[16]))
		return false;
	l.day = TwoDigits(s + 2);
	l.month = MonthOf(s + 5);
	l.hour = TwoDigits(s + 9);
	l.minute = TwoDigits(s + 12);
	l.second = TwoDigits(s + 15);
	return l.month != 0 && l.day >= 1 && l.day <= 31 && l.hour <= 23 && l.minute <= 59 &&
	       l.second <= 60;
}

/* "PID] TEXT" from s + 19 on. */
bool ReadPid(const char *s, size_t n, Line &l)
{
	size_t i = 19;
	uint64_t pid = 0;
	for (; i < n && Digit(s[i]) && i < 29; i++)
		pid = pid * 10 + static_cast<uint64_t>(s[i] - '0');
	if (i == 19 || i >= n || s[i] != ']' || pid > UINT32_MAX)
		return false;
	l.pid = static_cast<uint32_t>(pid);
	i++;
	if (i < n) {
		if (s[i] != ' ')
			return false;
		i++;
	}
	l.text = s + i;
	l.n = n - i;
	return true;
}

bool ReadHead(const char *s, size_t n, Line &l)
{
	/* "+ 26 Dec 04:30:47 [1] " */
	if (n < 21 || !ReadMarker(s[0]))
		return false;
	l.marker = s[0];
	return ReadWhen(s, l) && ReadPid(s, n, l);
}

/* Whether the text begins with the word w (a literal). */
template <size_t N>
bool Begins(const char *s, size_t n, const char (&w)[N])
{
	return n >= N - 1 && std::memcmp(s, w, N - 1) == 0;
}

bool Holds(const char *s, size_t n, const char *w)
{
	size_t m = std::strlen(w);
	if (m > n)
		return false;
	for (size_t i = 0; i + m <= n; i++)
		if (s[i] == w[0] && std::memcmp(s + i, w, m) == 0)
			return true;
	return false;
}

/* A number at s (up to end), saturating; *s moved past it.  False if
 * there is no digit. */
bool Number(const char *&s, const char *end, uint64_t &v)
{
	const char *b = s;
	v = 0;
	for (; s < end && Digit(*s); s++)
		v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<uint64_t>(*s - '0');
	return s != b;
}

uint32_t Clamp32(uint64_t v)
{
	return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

/* The first word (up to a blank or the end). */
size_t WordLength(const char *s, size_t n)
{
	size_t i = 0;
	while (i < n && s[i] != ' ' && s[i] != ',')
		i++;
	return i;
}

/* "2:5020/1.0@fidonet" into the main address's numbers; all 0 if it is
 * no such address. */
void TakeAddressNumbers(Session &s, const char *a, size_t n)
{
	const char *p = a, *end = a + n;
	uint64_t v[4] = {0, 0, 0, 0};
	const char seps[] = ":/.";
	int k = 0;
	for (;; k++) {
		if (!Number(p, end, v[k]) || v[k] > 32767) {
			k = -1;
			break;
		}
		if (k == 3 || p == end || *p == '@')
			break;
		if (*p != seps[k]) {
			k = -1;
			break;
		}
		p++;
	}
	if (k < 2) {
		s.zone = s.net = s.node = s.point = 0;
		return;
	}
	s.zone = static_cast<int16_t>(v[0]);
	s.net = static_cast<int16_t>(v[1]);
	s.node = static_cast<int16_t>(v[2]);
	s.point = static_cast<int16_t>(v[3]);
}

size_t PidHome(const LogParse &p, uint32_t pid)
{
	return (pid * 2654435761u) & (p.pids.size() - 1);
}

/* The slot of pid, or the empty one where it would go. */
size_t SlotOf(const LogParse &p, uint32_t pid)
{
	size_t mask = p.pids.size() - 1, i = PidHome(p, pid);
	while (p.pids[i].at >= 0 && p.pids[i].pid != pid)
		i = (i + 1) & mask;
	return i;
}

OpenSession *Find(LogParse &p, uint32_t pid)
{
	const PidSlot &s = p.pids[SlotOf(p, pid)];
	return s.at < 0 ? nullptr : &p.open[static_cast<size_t>(s.at)];
}

/* pid's slot emptied, those after it moved back so that none is lost. */
void ForgetPid(LogParse &p, uint32_t pid)
{
	size_t mask = p.pids.size() - 1, i = SlotOf(p, pid);
	p.pids[i].at = -1;
	for (size_t j = (i + 1) & mask; p.pids[j].at >= 0; j = (j + 1) & mask) {
		size_t home = PidHome(p, p.pids[j].pid);
		/* Left where it is when its home lies between the gap and it. */
		bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
		if (between)
			continue;
		p.pids[i] = p.pids[j];
		p.pids[j].at = -1;
		i = j;
	}
}

/* The slots made again for open as it is (after it was sorted). */
void PlacePids(LogParse &p)
{
	for (PidSlot &s : p.pids)
		s.at = -1;
	for (size_t k = 0; k < p.open.size(); k++)
		p.pids[SlotOf(p, p.open[k].pid)] = {p.open[k].pid, static_cast<int32_t>(k)};
}

void Close(LogParse &p, OpenSession &o)
{
	SessionTable &t = *p.table;
	Session &s = AddSession(t);
	s = o.s;
	SessionTexts texts;
	for (int i = 0; i < kSessionTexts; i++) {
		texts.text[i] = o.text[i];
		texts.n[i] = o.n[i];
	}
	KeepSessionTexts(t, texts, s);
	if (s.result == SessionResult::kOk)
		s.reason = SessionReason::kNone;
	p.started.push_back(o.started);
	p.ends.push_back({o.endEra, o.endMonth, o.endDay, o.endHour, o.endMinute, o.endSecond});
	/* The last one in the place of o: an open session is large. */
	ForgetPid(p, o.pid);
	if (&o != &p.open.back()) {
		o = p.open.back();
		p.pids[SlotOf(p, o.pid)].at = static_cast<int32_t>(&o - p.open.data());
	}
	p.open.pop_back();
}

/* An open session ended with no line to say so. */
void EndUnseen(LogParse &p, OpenSession &o, SessionReason why)
{
	o.s.closed = false;
	o.s.result = SessionResult::kFailed;
	if (o.begun != 0 && !p.wentOn[o.begun])
		why = SessionReason::kRestarted;
	if (o.s.reason == SessionReason::kNone)
		o.s.reason = why;
	Close(p, o);
}

void Touch(LogParse &p, OpenSession &o, const Line &l)
{
	if (o.begun != 0) {
		p.wentOn[o.begun] = true;
		o.begun = 0;
	}
	o.endEra = l.era;
	o.endMonth = static_cast<uint8_t>(l.month);
	o.endDay = static_cast<uint8_t>(l.day);
	o.endHour = static_cast<uint8_t>(l.hour);
	o.endMinute = static_cast<uint8_t>(l.minute);
	o.endSecond = static_cast<uint8_t>(l.second);
}

OpenSession &Begin(LogParse &p, const Line &l, SessionDirection d)
{
	if (OpenSession *old = Find(p, l.pid))
		EndUnseen(p, *old, SessionReason::kCutOff);
	if (p.open.size() >= kOpenMost) {
		auto oldest = std::min_element(p.open.begin(), p.open.end(),
			[](const OpenSession &a, const OpenSession &b) { return a.started < b.started; });
		EndUnseen(p, *oldest, SessionReason::kCutOff);
	}
	p.open.emplace_back();
	OpenSession &o = p.open.back();
	o.pid = l.pid;
	p.pids[SlotOf(p, l.pid)] = {l.pid, static_cast<int32_t>(p.open.size() - 1)};
	o.started = p.nStarted++;
	o.s = Session{};
	std::memset(o.n, 0, sizeof o.n);
	o.called = false;
	o.s.direction = d;
	o.s.result = SessionResult::kFailed;
	o.s.year = l.era;
	o.s.month = static_cast<uint8_t>(l.month);
	o.s.day = static_cast<uint8_t>(l.day);
	o.s.hour = static_cast<uint8_t>(l.hour);
	o.s.minute = static_cast<uint8_t>(l.minute);
	o.s.second = static_cast<uint8_t>(l.second);
	o.begun = 0;
	Touch(p, o, l);
	return o;
}

/* The n bytes at s as text f of the session, cut to what a text holds. */
void SetText(OpenSession &o, int f, const char *s, size_t n)
{
	n = std::min(n, static_cast<size_t>(kSessionTextMost));
	std::memcpy(o.text[f], s, n);
	o.n[f] = static_cast<uint8_t>(n);
}

void SetAddresses(OpenSession &o, const char *a, size_t n)
{
	SetText(o, kAddresses, a, n);
	TakeAddressNumbers(o.s, a, n);
}

/* Whether the word a is among the addresses already. */
bool HasAddress(const OpenSession &o, const char *a, size_t n)
{
	const char *all = o.text[kAddresses];
	size_t most = o.n[kAddresses];
	for (size_t i = 0; i + n <= most;) {
		size_t w = i;
		while (w < most && all[w] != ' ')
			w++;
		if (w - i == n && std::memcmp(all + i, a, n) == 0)
			return true;
		i = w + 1;
	}
	return false;
}

void AddAddress(OpenSession &o, const char *a, size_t n)
{
	if (n == 0)
		return;
	size_t have = o.n[kAddresses];
	if (o.called || have == 0) {
		o.called = false;
		SetAddresses(o, a, n);
		return;
	}
	if (HasAddress(o, a, n) || have + 1 + n > kSessionTextMost)
		return;
	char *all = o.text[kAddresses];
	all[have] = ' ';
	std::memcpy(all + have + 1, a, n);
	o.n[kAddresses] = static_cast<uint8_t>(have + 1 + n);
}

/* "HOST [IP]..." or "HOST:PORT" or "IP": the remote's host and IP. */
void TakeHost(OpenSession &o, const char *s, size_t n)
{
	const char *open = static_cast<const char *>(std::memchr(s, '[', n));
	if (open && open > s && open[-1] == ' ') {
		const char *end = s + n;
		const char *close = static_cast<const char *>(std::memchr(open, ']', end - open));
		if (close) {
			SetText(o, kHost, s, open - 1 - s);
			SetText(o, kIp, open + 1, close - open - 1);
			return;
		}
	}
	size_t w = WordLength(s, n);
	/* One colon is a port after a name or an IPv4 address. */
	const char *colon = static_cast<const char *>(std::memchr(s, ':', w));
	if (colon && !std::memchr(colon + 1, ':', s + w - colon - 1))
		w = colon - s;
	SetText(o, kHost, s, w);
	bool numeric = w > 0;
	for (size_t i = 0; i < w; i++)
		numeric = numeric && (HexDigit(s[i]) >= 0 || s[i] == '.' || s[i] == ':');
	if (numeric && !std::memchr(s, '.', w) && !std::memchr(s, ':', w))
		numeric = false;
	SetText(o, kIp, s, numeric ? w : 0);
}

SessionReason ReasonIn(const char *s, size_t n)
{
	if (Holds(s, n, "Bad password") || Holds(s, n, "incorrect password"))
		return SessionReason::kBadPassword;
	if (Holds(s, n, "unknown node") || Holds(s, n, "Unknown node"))
		return SessionReason::kUnknownNode;
	if (Holds(s, n, "refused"))
		return SessionReason::kRefused;
	if (Holds(s, n, "timed out") || Holds(s, n, "timeout") || Holds(s, n, "Timeout"))
		return SessionReason::kTimeout;
	return SessionReason::kNone;
}

void Blame(OpenSession &o, SessionReason r)
{
	if (o.s.reason == SessionReason::kNone)
		o.s.reason = r;
}

/* "done (to ADDR, OK, S/R: 1/0 (1234/0 bytes))" */
void Done(LogParse &p, OpenSession &o, const char *s, size_t n)
{
	const char *end = s + n, *q = s;
	if (Begins(q, end - q, "to "))
		q += 3;
	else if (Begins(q, end - q, "from "))
		q += 5;
	size_t w = WordLength(q, end - q);
	if (o.n[kAddresses] == 0 && w > 0 && !(w == 1 && *q == '?'))
		SetAddresses(o, q, w);
	q += w;
	if (Begins(q, end - q, ", "))
		q += 2;
	o.s.result = Begins(q, end - q, "OK") ? SessionResult::kOk : SessionResult::kFailed;
	const char *sr = nullptr;
	for (const char *x = q; x + 5 <= end; x++)
		if (std::memcmp(x, "S/R: ", 5) == 0) {
			sr = x + 5;
			break;
		}
	uint64_t fs, fr, bs, br;
	if (sr && Number(sr, end, fs) && sr < end && *sr++ == '/' && Number(sr, end, fr) &&
	    Begins(sr, end - sr, " (") && (sr += 2, Number(sr, end, bs)) && sr < end && *sr++ == '/' &&
	    Number(sr, end, br)) {
		o.s.filesSent = Clamp32(fs);
		o.s.filesReceived = Clamp32(fr);
		o.s.bytesSent = bs;
		o.s.bytesReceived = br;
	}
	o.s.closed = true;
	Close(p, o);
}

/* "sent: PATH (1234, 1234.00 CPS, ADDR)": counted until a done line
 * gives the figures. */
void Moved(OpenSession &o, const char *s, size_t n, bool sent)
{
	const char *end = s + n;
	const char *q = nullptr;
	for (const char *x = end; x > s; x--)
		if (x[-1] == '(') {
			q = x;
			break;
		}
	uint64_t b;
	if (!q || !Number(q, end, b) || q >= end || *q != ',')
		return;
	if (sent) {
		o.s.filesSent++;
		o.s.bytesSent += b;
	} else {
		o.s.filesReceived++;
		o.s.bytesReceived += b;
	}
}

/*
 * A remote's own words (SYS, ZYZ, LOC, VER), the first time: binkd logs
 * their control bytes and backslashes as "\xNN", which are the bytes
 * again here (a NUL stays as written: a text ends at none).
 */
void KeepFirst(OpenSession &o, int f, const char *s, size_t n)
{
	if (o.n[f] != 0)
		return;
	char *t = o.text[f];
	size_t k = 0;
	for (size_t i = 0; i < n && k < kSessionTextMost; i++) {
		int hi, lo;
		if (s[i] == '\\' && i + 3 < n && s[i + 1] == 'x' && (hi = HexDigit(s[i + 2])) >= 0 &&
		    (lo = HexDigit(s[i + 3])) >= 0 && (hi | lo) != 0) {
			t[k++] = static_cast<char>(hi << 4 | lo);
			i += 3;
		} else {
			t[k++] = s[i];
		}
	}
	o.n[f] = static_cast<uint8_t>(k);
}

/*
 * Whether a BEGIN line is a poll's own binkd ("binkd -p -P ADDR CFG"),
 * which makes its calls and ends beside the daemon: the daemon's
 * sessions go on through it.
 */
bool PollRun(const char *s, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (s[i] != '-' || (i > 0 && s[i - 1] != ' ') || (i + 1 < n && s[i + 1] == '-'))
			continue;
		for (size_t k = i + 1; k < n && s[k] != ' '; k++)
			if (s[k] == 'p')
				return true;
	}
	return false;
}

/* binkd began: a restart, whose sessions logged their last line, or a
 * run beside the one whose sessions go on (a second binkd that could not
 * start); which one their next lines (or none) tell.  A session already
 * after a BEGIN waits on that one. */
void Restarted(LogParse &p)
{
	uint32_t k = static_cast<uint32_t>(p.wentOn.size());
	p.wentOn.push_back(false);
	for (OpenSession &o : p.open)
		if (o.begun == 0)
			o.begun = k;
}

/* Whether the day is one of the month's (29 February always). */
bool RealDay(int month, int day)
{
	static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return day <= kDays[month - 1];
}

void CountEra(LogParse &p, Line &l)
{
	l.era = p.era;
	/* A date no calendar has (30 Feb) is a clock gone wrong: no year. */
	if (!RealDay(l.month, l.day))
		return;
	if (p.lastMonth != 0) {
		/* A moment back over a month's turn is two processes' lines out
		 * of order, not a year gone by; back over the new year it is in
		 * the year before. */
		bool moment = p.lastMonth == l.month % 12 + 1 && p.lastDay == 1 && l.day >= 28;
		if (moment) {
			l.era = l.month == 12 && p.era > INT16_MIN ? static_cast<int16_t>(p.era - 1) : p.era;
			return;
		}
		if (l.month < p.lastMonth && p.era < INT16_MAX) {
			p.era++;
			p.stepFrom = p.lastMonth;
		} else if (l.month > p.lastMonth) {
			/* Back up to the month before the new year: the clock was
			 * wrong for a while, and the year never turned. */
			if (p.stepFrom != 0 && l.month >= p.stepFrom)
				p.era--;
			p.stepFrom = 0;
		}
	}
	p.lastMonth = l.month;
	p.lastDay = l.day;
	l.era = p.era;
}

/* The lines that begin a session, or end them all; false if it is none. */
bool ReadStart(LogParse &p, const Line &l)
{
	const char *s = l.text;
	size_t n = l.n;
	switch (s[0]) {
	case 'B':
		if (!Begins(s, n, "BEGIN"))
			return false;
		if (!PollRun(s, n))
			Restarted(p);
		return true;
	case 'c':
		if (Begins(s, n, "call to ")) {
			OpenSession &o = Begin(p, l, SessionDirection::kOut);
			SetAddresses(o, s + 8, WordLength(s + 8, n - 8));
			o.called = true;
			return true;
		}
		return false;
	case 'i':
		if (Begins(s, n, "incoming session with ")) {
			OpenSession &o = Begin(p, l, SessionDirection::kIn);
			TakeHost(o, s + 22, n - 22);
			return true;
		}
		return false;
	case 'o':
		if (Begins(s, n, "outgoing session with ")) {
			OpenSession *o = Find(p, l.pid);
			if (!o || o->s.direction != SessionDirection::kOut)
				o = &Begin(p, l, SessionDirection::kOut);
			if (o->n[kHost] == 0)
				TakeHost(*o, s + 22, n - 22);
			Touch(p, *o, l);
			return true;
		}
		return false;
	}
	return false;
}

/* "SYS name", "ZYZ sysop", "LOC place" or "VER mailer": the remote's
 * word, the first time it is given; false if the line is none of them. */
bool RemoteWord(OpenSession &o, const char *s, size_t n)
{
	static const struct {
		char word[5];
		int field;
	} kWords[] = {{"SYS ", kSystem}, {"ZYZ ", kSysop}, {"LOC ", kLocation}, {"VER ", kMailer}};
	for (const auto &w : kWords)
		if (n >= 4 && std::memcmp(s, w.word, 4) == 0) {
			KeepFirst(o, w.field, s + 4, n - 4);
			return true;
		}
	return false;
}

/* A line of a session's that binkd's own words begin; false if none do. */
bool ReadSessionLine(LogParse &p, OpenSession &o, const char *s, size_t n)
{
	switch (s[0]) {
	case 'S':
	case 'Z':
	case 'L':
	case 'V':
		return RemoteWord(o, s, n);
	case 'a':
		if (!Begins(s, n, "addr: "))
			return false;
		AddAddress(o, s + 6, WordLength(s + 6, n - 6));
		return true;
	case 'p':
		if (!Begins(s, n, "pwd protected session"))
			return false;
		o.s.passwordProtected = true;
		return true;
	case 't':
		if (!Begins(s, n, "trying "))
			return false;
		TakeHost(o, s + 7, n - 7);
		return true;
	case 's':
		if (!Begins(s, n, "sent: "))
			return false;
		Moved(o, s, n, true);
		return true;
	case 'r':
		if (!Begins(s, n, "rcvd: "))
			return false;
		Moved(o, s, n, false);
		return true;
	case 'd':
		if (!Begins(s, n, "done ("))
			return false;
		Done(p, o, s + 6, n - 6);
		return true;
	case 'g':
		if (!Begins(s, n, "got signal"))
			return false;
		Blame(o, SessionReason::kKilled);
		return true;
	case 'c':
		if (!Begins(s, n, "connection to ") || !Holds(s, n, " failed"))
			return false;
		Blame(o, ReasonIn(s, n));
		o.s.closed = true;
		Close(p, o);
		return true;
	case 'u':
		if (!Begins(s, n, "unable to connect"))
			return false;
		Blame(o, ReasonIn(s, n));
		o.s.closed = true;
		Close(p, o);
		return true;
	}
	return false;
}

/*
 * A '-' line of a session: what the remote sent in a NUL frame, logged as
 * it came (and binkd's own lines of that level, none of which matter).
 * Whatever it says, it is the remote's word for its name, sysop, place
 * and mailer, never a line of binkd's that begins, ends or vouches for a
 * session.
 */
void ReadRemoteWords(LogParse &p, const Line &l)
{
	const char *s = l.text;
	size_t n = l.n;
	OpenSession *o = Find(p, l.pid);
	if (!o)
		return;
	Touch(p, *o, l);
	RemoteWord(*o, s, n);
}

void ReadText(LogParse &p, const Line &l)
{
	if (l.marker == '-') {
		ReadRemoteWords(p, l);
		return;
	}
	if (ReadStart(p, l))
		return;
	OpenSession *o = Find(p, l.pid);
	if (!o)
		return;
	const char *s = l.text;
	size_t n = l.n;
	Touch(p, *o, l);
	if (ReadSessionLine(p, *o, s, n))
		return;
	/* Any other warning or error of the session's may say why it failed. */
	if (l.marker == '?' || l.marker == '!')
		Blame(*o, ReasonIn(s, n));
}

/* Whether the 18 bytes at a are those at b: in three loads, not a call. */
bool SameWhen(const char *a, const char *b)
{
	uint64_t x0, x1, y0, y1;
	uint16_t x2, y2;
	std::memcpy(&x0, a, 8);
	std::memcpy(&y0, b, 8);
	std::memcpy(&x1, a + 8, 8);
	std::memcpy(&y1, b + 8, 8);
	std::memcpy(&x2, a + 16, 2);
	std::memcpy(&y2, b + 16, 2);
	return ((x0 ^ y0) | (x1 ^ y1) | static_cast<uint64_t>(x2 ^ y2)) == 0;
}

void ReadLine(LogParse &p, const char *s, size_t n)
{
	if (n > 0 && s[n - 1] == '\r')
		n--;
	if (n < 21 || n > kLogLineMost || !ReadMarker(s[0]))
		return;
	Line l;
	l.marker = s[0];
	/* Most lines share their second with the line before: its date
	 * and time are those already read, and no new year.  Before the
	 * first, p.when's NULs are no date. */
	bool again = p.whenMonth != 0 && SameWhen(s + 1, p.when);
	if (again) {
		l.month = p.whenMonth;
		l.day = p.whenDay;
		l.hour = p.whenHour;
		l.minute = p.whenMinute;
		l.second = p.whenSecond;
		l.era = p.whenEra;
	} else if (!ReadWhen(s, l)) {
		return;
	}
	if (!ReadPid(s, n, l))
		return;
	if (!again) {
		std::memcpy(p.when, s + 1, sizeof p.when);
		p.whenMonth = l.month;
		p.whenDay = l.day;
		p.whenHour = l.hour;
		p.whenMinute = l.minute;
		p.whenSecond = l.second;
		CountEra(p, l);
		p.whenEra = l.era;
	}
	p.nLines++;
	if (l.n > 0)
		ReadText(p, l);
}

} // namespace

bool IsLogLine(const char *line, size_t n)
{
	if (n > 0 && line[n - 1] == '\r')
		n--;
	Line l;
	return n <= kLogLineMost && ReadHead(line, n, l);
}

void StartLogParse(LogParse &p, SessionTable &t)
{
	p = LogParse{};
	p.table = &t;
	p.carry.reserve(kRawLineMost);
	p.undated = t.n;
	/* Four slots for each session that may be open: short probes. */
	p.pids.assign(4 * kOpenMost, PidSlot{0, -1});
	p.open.reserve(kOpenMost + 1);
}

namespace {

/* A line that ends at nl, begun at s or in the bytes fed before. */
void LineEnds(LogParse &p, const char *s, const char *nl)
{
	if (p.dropping) {
		p.dropping = false;
	} else if (!p.carry.empty()) {
		if (p.carry.size() + (nl - s) <= kRawLineMost) {
			p.carry.append(s, nl - s);
			ReadLine(p, p.carry.data(), p.carry.size());
		}
		p.carry.clear();
	} else if (static_cast<size_t>(nl - s) <= kRawLineMost) {
		ReadLine(p, s, nl - s);
	}
}

/* The bits of the line ends among the 64 bytes at b. */
uint64_t LineEndBits(const char *b)
{
	uint64_t bits = 0;
	for (int i = 0; i < 4; i++)
		bits |= static_cast<uint64_t>(MarkBits(LoadBytes(b + 16 * i) == '\n')) << (16 * i);
	return bits;
}

} // namespace

void FeedLog(LogParse &p, const char *bytes, size_t n)
{
	const char *s = bytes, *end = bytes + n;
	/* The line ends found 64 bytes at a time: a log's lines are short,
	 * and a search for each would cost more than the line. */
	const char *b = bytes;
	for (; end - b >= 64; b += 64) {
		for (uint64_t bits = LineEndBits(b); bits; bits &= bits - 1) {
			const char *nl = b + __builtin_ctzll(bits);
			LineEnds(p, s, nl);
			s = nl + 1;
		}
	}
	while (s < end) {
		const char *from = b > s ? b : s;
		const char *nl = static_cast<const char *>(std::memchr(from, '\n', end - from));
		if (!nl) {
			size_t rest = end - s;
			if (!p.dropping && p.carry.size() + rest <= kRawLineMost)
				p.carry.append(s, rest);
			else {
				p.dropping = true;
				p.carry.clear();
			}
			return;
		}
		LineEnds(p, s, nl);
		s = nl + 1;
	}
}

void EndLogFile(LogParse &p)
{
	p.carry.clear();
	p.dropping = false;
}

void EndLog(LogParse &p)
{
	EndLogFile(p);
	std::vector<OpenSession> &o = p.open;
	/* In the order they began, as they are listed. */
	std::sort(o.begin(), o.end(),
		  [](const OpenSession &a, const OpenSession &b) { return a.started > b.started; });
	PlacePids(p);
	while (!o.empty())
		EndUnseen(p, o.back(), SessionReason::kCutOff);
}

namespace {

int YearOf(const LogParse &p, int era)
{
	int64_t y = static_cast<int64_t>(p.yearOfEra0) + era;
	return static_cast<int>(std::clamp<int64_t>(y, 1, 9999));
}

uint32_t Duration(const LogParse &p, const Session &s, const SessionEnd &e)
{
	int64_t a = MinuteOf(s.year, s.month, s.day, s.hour, s.minute);
	int64_t b = MinuteOf(YearOf(p, e.era), e.month, e.day, e.hour, e.minute);
	if (a < 0 || b < 0)
		return 0;
	int64_t d = (b - a) * 60 + e.second - s.second;
	return d < 0 ? 0 : Clamp32(static_cast<uint64_t>(d));
}

} // namespace

void DateSessions(LogParse &p, int lastYear)
{
	if (!p.yearsKnown) {
		p.yearOfEra0 = lastYear - p.era;
		p.yearsKnown = true;
	}
	SessionTable &t = *p.table;
	for (int64_t k = p.undated; k < t.n; k++) {
		Session &s = StoredSession(t, k);
		const SessionEnd &e = p.ends[k - p.undated];
		s.year = static_cast<int16_t>(YearOf(p, s.year));
		s.seconds = Duration(p, s, e);
	}
	ListInStartOrder(t, p.undated, p.started);
	p.undated = t.n;
	p.started.clear();
	p.ends.clear();
}
