/*
 * libFuzzer target for binkd's log reader (binkd/parse.cpp), against a
 * model of its rules written here the slow and plain way: the log split
 * into lines with std::string, each line looked at on its own.  The
 * input:
 *   1 byte     h, modulo 8: how many bytes of pieces follow; with 0x08
 *              the sessions are dated after each piece, as a follow does
 *   h bytes    the pieces the reader is fed, taken in turn until the
 *              log is used up: (b & 0x3f) + 1 bytes, times 97 when b has
 *              0x40, a file of the log ending after it when b has 0x80;
 *              none: the log fed whole
 *   the rest   the log
 * The reader fed the pieces must give the sessions the model gives for
 * the whole files.  A difference is told on stderr and aborts, so that
 * libFuzzer keeps the input.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "calendar.h"
#include "parse.h"
#include "table.h"

namespace {

const int kLastYear = 2024;

/* A session as both sides give it, in one line. */
std::string Shown(int year, int month, int day, int hour, int minute, int second, bool in,
		  bool ok, const char *reason, bool closed, const std::string &addresses,
		  const std::string (&texts)[4], bool pwd, uint32_t seconds)
{
	char b[128];
	std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %s %s (%s) %s ", year, month, day,
		      hour, minute, second, in ? "in" : "out", ok ? "ok" : "failed", reason,
		      closed ? "closed" : "open");
	std::string r = b;
	r += "[" + addresses + "]";
	for (const std::string &t : texts)
		r += " {" + t + "}";
	return r + (pwd ? " pwd " : " ") + std::to_string(seconds) + "s";
}

std::string ShownSession(const Session &s)
{
	const std::string texts[4] = {s.system, s.sysop, s.location, s.mailer};
	return Shown(s.year, s.month, s.day, s.hour, s.minute, s.second,
		     s.direction == SessionDirection::kIn, s.result == SessionResult::kOk,
		     ReasonName(s.reason), s.closed, s.addresses, texts, s.passwordProtected, s.seconds);
}

/* ---- The model. ---- */

struct Stamp {
	int era, month, day, hour, minute, second;
};

struct Model {
	uint32_t pid;
	uint32_t started;
	Stamp begun, last;
	bool in;
	bool ok = false;
	SessionReason reason = SessionReason::kNone;
	bool closed = false;
	std::string addresses;
	bool called = false;
	std::string texts[4];  /* SYS, ZYZ, LOC, VER */
	bool pwd = false;
	size_t afterBegin = 0;  /* the BEGIN after its last line (1 on), 0: none */
};

struct ModelLog {
	std::vector<Model> open, ended;
	uint32_t nStarted = 0;
	int era = 0, lastMonth = 0, lastDay = 0, stepFrom = 0;
	std::vector<bool> wentOn = std::vector<bool>(1);  /* by BEGIN: a session went on */
};

/* What a text is once kept: up to its NUL, at most kSessionTextMost bytes. */
std::string Kept(const std::string &s)
{
	return s.substr(0, std::min<size_t>(s.find('\0'), kSessionTextMost));
}

bool StartsWith(const std::string &s, const char *w)
{
	return s.compare(0, std::strlen(w), w) == 0;
}

std::string FirstWord(const std::string &s)
{
	return s.substr(0, s.find_first_of(" ,"));
}

void EndModel(ModelLog &m, size_t i, bool closed, SessionReason why)
{
	Model s = std::move(m.open[i]);
	m.open[i] = std::move(m.open.back());
	m.open.pop_back();
	if (!closed) {
		s.ok = false;
		if (s.afterBegin != 0 && !m.wentOn[s.afterBegin])
			why = SessionReason::kRestarted;
		if (s.reason == SessionReason::kNone)
			s.reason = why;
	}
	s.closed = closed;
	if (s.ok)
		s.reason = SessionReason::kNone;
	m.ended.push_back(s);
}

Model *FindModel(ModelLog &m, uint32_t pid, size_t *at = nullptr)
{
	for (size_t i = 0; i < m.open.size(); i++)
		if (m.open[i].pid == pid) {
			if (at)
				*at = i;
			return &m.open[i];
		}
	return nullptr;
}

Model &BeginModel(ModelLog &m, uint32_t pid, const Stamp &when, bool in)
{
	size_t at;
	if (FindModel(m, pid, &at))
		EndModel(m, at, false, SessionReason::kCutOff);
	if (m.open.size() >= 256) {
		size_t oldest = 0;
		for (size_t i = 1; i < m.open.size(); i++)
			if (m.open[i].started < m.open[oldest].started)
				oldest = i;
		EndModel(m, oldest, false, SessionReason::kCutOff);
	}
	Model s;
	s.pid = pid;
	s.started = m.nStarted++;
	s.begun = s.last = when;
	s.in = in;
	m.open.push_back(s);
	return m.open.back();
}

/* A line of the session's: its last so far, and it went on after any BEGIN. */
void Saw(ModelLog &m, Model &s, const Stamp &when)
{
	s.last = when;
	if (s.afterBegin != 0)
		m.wentOn[s.afterBegin] = true;
	s.afterBegin = 0;
}

SessionReason ReasonOf(const std::string &t)
{
	auto has = [&t](const char *w) { return t.find(w) != std::string::npos; };
	if (has("Bad password") || has("incorrect password"))
		return SessionReason::kBadPassword;
	if (has("unknown node") || has("Unknown node"))
		return SessionReason::kUnknownNode;
	if (has("refused"))
		return SessionReason::kRefused;
	if (has("timed out") || has("timeout") || has("Timeout"))
		return SessionReason::kTimeout;
	return SessionReason::kNone;
}

void Blame(Model &s, SessionReason r)
{
	if (s.reason == SessionReason::kNone)
		s.reason = r;
}

int Hex(char c)
{
	static const std::string kHex = "0123456789abcdef";
	size_t at = kHex.find(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
	return at == std::string::npos ? -1 : static_cast<int>(at);
}

/* A remote's text as binkd logs it: "\xNN" for its control bytes and
 * backslashes ("\x00" left as written), the first kSessionTextMost bytes. */
std::string Unescaped(const std::string &t)
{
	std::string r;
	for (size_t i = 0; i < t.size() && r.size() < kSessionTextMost; i++) {
		if (t[i] == '\\' && i + 3 < t.size() && t[i + 1] == 'x' && Hex(t[i + 2]) >= 0 &&
		    Hex(t[i + 3]) >= 0 && t.compare(i + 2, 2, "00") != 0) {
			r += static_cast<char>(Hex(t[i + 2]) * 16 + Hex(t[i + 3]));
			i += 3;
		} else {
			r += t[i];
		}
	}
	return r;
}

/* "BEGIN, binkd/... -p -P ADDR": a poll's binkd, beside the daemon. */
bool PollRun(const std::string &t)
{
	size_t from = 0;
	for (;;) {
		size_t to = t.find(' ', from);
		std::string w = t.substr(from, to - from);
		if (w.size() >= 2 && w[0] == '-' && w[1] != '-' && w.find('p', 1) != std::string::npos)
			return true;
		if (to == std::string::npos)
			return false;
		from = to + 1;
	}
}

bool TakeText(Model &s, const std::string &t)
{
	static const char *const kWords[4] = {"SYS ", "ZYZ ", "LOC ", "VER "};
	for (int k = 0; k < 4; k++)
		if (StartsWith(t, kWords[k])) {
			if (s.texts[k].empty())
				s.texts[k] = Kept(Unescaped(t.substr(4)));
			return true;
		}
	return false;
}

void AddModelAddress(Model &s, const std::string &a)
{
	if (a.empty())
		return;
	if (s.called || s.addresses.empty()) {
		s.called = false;
		s.addresses = a.substr(0, kSessionTextMost);
		return;
	}
	size_t from = 0;
	for (;;) {
		size_t to = s.addresses.find(' ', from);
		if (s.addresses.substr(from, to - from) == a)
			return;
		if (to == std::string::npos)
			break;
		from = to + 1;
	}
	if (s.addresses.size() + 1 + a.size() <= kSessionTextMost)
		s.addresses += " " + a;
}

/* "done (to ADDR, OK, ...)" */
void ModelDone(ModelLog &m, Model &s, std::string t)
{
	if (StartsWith(t, "to "))
		t.erase(0, 3);
	else if (StartsWith(t, "from "))
		t.erase(0, 5);
	std::string a = FirstWord(t);
	if (s.addresses.empty() && !a.empty() && a != "?")
		s.addresses = a.substr(0, kSessionTextMost);
	t.erase(0, a.size());
	if (StartsWith(t, ", "))
		t.erase(0, 2);
	s.ok = StartsWith(t, "OK");
	size_t at;
	FindModel(m, s.pid, &at);
	EndModel(m, at, true, SessionReason::kNone);
}

bool Digits(const std::string &l, size_t at, size_t n)
{
	for (size_t i = at; i < at + n; i++)
		if (l[i] < '0' || l[i] > '9')
			return false;
	return true;
}

int Number(const std::string &l, size_t at)
{
	return std::atoi(l.substr(at, 2).c_str());
}

/* "C DD Mon HH:MM:SS [PID] TEXT" */
bool ModelHead(const std::string &l, char &marker, Stamp &when, uint32_t &pid, std::string &text)
{
	if (l.size() < 21 || std::string(" +-!?").find(l[0]) == std::string::npos || l[0] == '\0')
		return false;
	if (l[1] != ' ' || l[4] != ' ' || l[8] != ' ' || l[11] != ':' || l[14] != ':' || l[17] != ' ' ||
	    l[18] != '[' || !Digits(l, 2, 2) || !Digits(l, 9, 2) || !Digits(l, 12, 2) || !Digits(l, 15, 2))
		return false;
	static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
	size_t m = kMonths.find(l.substr(5, 3));
	if (m == std::string::npos || m % 3 != 0)
		return false;
	when.month = static_cast<int>(m / 3) + 1;
	when.day = Number(l, 2);
	when.hour = Number(l, 9);
	when.minute = Number(l, 12);
	when.second = Number(l, 15);
	if (when.day < 1 || when.day > 31 || when.hour > 23 || when.minute > 59 || when.second > 60)
		return false;
	size_t close = l.find(']', 19);
	if (close == std::string::npos || close == 19 || close > 29 || !Digits(l, 19, close - 19))
		return false;
	unsigned long long p = std::strtoull(l.substr(19, close - 19).c_str(), nullptr, 10);
	if (p > UINT32_MAX)
		return false;
	pid = static_cast<uint32_t>(p);
	marker = l[0];
	if (close + 1 == l.size())
		text.clear();
	else if (l[close + 1] == ' ')
		text = l.substr(close + 2);
	else
		return false;
	return true;
}

void ModelEra(ModelLog &m, Stamp &when)
{
	static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	when.era = m.era;
	if (when.day > kDays[when.month - 1])
		return;
	if (m.lastMonth != 0) {
		bool moment = m.lastMonth == when.month % 12 + 1 && m.lastDay == 1 && when.day >= 28;
		if (moment) {
			when.era = when.month == 12 ? m.era - 1 : m.era;
			return;
		}
		if (when.month < m.lastMonth) {
			m.era++;
			m.stepFrom = m.lastMonth;
		} else if (when.month > m.lastMonth) {
			if (m.stepFrom != 0 && when.month >= m.stepFrom)
				m.era--;
			m.stepFrom = 0;
		}
	}
	m.lastMonth = when.month;
	m.lastDay = when.day;
	when.era = m.era;
}

void ModelLine(ModelLog &m, std::string l)
{
	if (!l.empty() && l.back() == '\r')
		l.pop_back();
	char marker;
	Stamp when;
	uint32_t pid;
	std::string t;
	if (l.size() > kLogLineMost || !ModelHead(l, marker, when, pid, t))
		return;
	ModelEra(m, when);
	if (t.empty())
		return;
	Model *s = FindModel(m, pid);
	if (marker == '-') {
		if (s) {
			Saw(m, *s, when);
			TakeText(*s, t);
		}
		return;
	}
	if (StartsWith(t, "BEGIN")) {
		if (PollRun(t))
			return;
		m.wentOn.push_back(false);
		for (Model &o : m.open)
			if (o.afterBegin == 0)
				o.afterBegin = m.wentOn.size() - 1;
		return;
	}
	if (StartsWith(t, "call to ")) {
		Model &o = BeginModel(m, pid, when, false);
		o.addresses = FirstWord(t.substr(8)).substr(0, kSessionTextMost);
		o.called = true;
		return;
	}
	if (StartsWith(t, "incoming session with ")) {
		BeginModel(m, pid, when, true);
		return;
	}
	if (StartsWith(t, "outgoing session with ")) {
		if (!s || s->in)
			s = &BeginModel(m, pid, when, false);
		Saw(m, *s, when);
		return;
	}
	if (!s)
		return;
	Saw(m, *s, when);
	if (TakeText(*s, t) || StartsWith(t, "trying ") || StartsWith(t, "sent: ") ||
	    StartsWith(t, "rcvd: "))
		return;
	if (StartsWith(t, "addr: "))
		AddModelAddress(*s, FirstWord(t.substr(6)));
	else if (StartsWith(t, "pwd protected session"))
		s->pwd = true;
	else if (StartsWith(t, "done ("))
		ModelDone(m, *s, t.substr(6));
	else if (StartsWith(t, "got signal"))
		Blame(*s, SessionReason::kKilled);
	else if ((StartsWith(t, "connection to ") && t.find(" failed") != std::string::npos) ||
		 StartsWith(t, "unable to connect")) {
		Blame(*s, ReasonOf(t));
		size_t at;
		FindModel(m, pid, &at);
		EndModel(m, at, true, SessionReason::kNone);
	} else if (marker == '?' || marker == '!')
		Blame(*s, ReasonOf(t));
}

uint32_t ModelSeconds(int y0, int y1, const Stamp &a, const Stamp &b)
{
	int64_t from = MinuteOf(y0, a.month, a.day, a.hour, a.minute);
	int64_t to = MinuteOf(y1, b.month, b.day, b.hour, b.minute);
	if (from < 0 || to < 0)
		return 0;
	int64_t d = (to - from) * 60 + b.second - a.second;
	return d < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(d, UINT32_MAX));
}

/* Where the log is cut: each piece's end, and whether a file ends there. */
struct Piece {
	size_t end;
	bool fileEnds;
};

/* The piece that holds the byte at `at`. */
size_t PieceOf(const std::vector<Piece> &pieces, size_t at)
{
	auto k = std::upper_bound(pieces.begin(), pieces.end(), at,
				  [](size_t x, const Piece &p) { return x < p.end; });
	return std::min(static_cast<size_t>(k - pieces.begin()), pieces.size() - 1);
}

/*
 * The model reads the whole files of the log line by line.  Dated after
 * each piece, as a follow dates what it has read, the years are set by
 * the lines of the first piece, and the sessions are listed in the
 * order of the pieces whose lines ended them, each piece's in the order
 * they began.
 */
std::vector<std::string> ModelSessions(const std::string &log, const std::vector<Piece> &pieces,
				       bool datedEachPiece)
{
	ModelLog m;
	size_t firstDated = datedEachPiece ? pieces[0].end : log.size();
	int eraDated = 0;
	bool dated = false;
	std::vector<size_t> endedAt;  /* by m.ended: the piece of the line that ended it */
	size_t file = 0;
	for (size_t k = 0; k < pieces.size(); k++) {
		if (!pieces[k].fileEnds && k + 1 < pieces.size())
			continue;
		/* A last line with no line end was cut off. */
		for (size_t nl; (nl = log.find('\n', file)) != std::string::npos && nl < pieces[k].end;
		     file = nl + 1) {
			if (!dated && nl >= firstDated) {
				eraDated = m.era;
				dated = true;
			}
			ModelLine(m, log.substr(file, nl - file));
			endedAt.resize(m.ended.size(), PieceOf(pieces, nl));
		}
		file = pieces[k].end;
	}
	if (!dated)
		eraDated = m.era;
	while (!m.open.empty())
		EndModel(m, 0, false, SessionReason::kCutOff);
	endedAt.resize(m.ended.size(), pieces.size());
	std::vector<size_t> order(m.ended.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = i;
	std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
		size_t pa = datedEachPiece ? endedAt[a] : 0, pb = datedEachPiece ? endedAt[b] : 0;
		return pa != pb ? pa < pb : m.ended[a].started < m.ended[b].started;
	});
	std::vector<std::string> r;
	for (size_t i : order) {
		const Model &s = m.ended[i];
		int y0 = std::clamp(kLastYear - eraDated + s.begun.era, 1, 9999);
		int y1 = std::clamp(kLastYear - eraDated + s.last.era, 1, 9999);
		r.push_back(Shown(y0, s.begun.month, s.begun.day, s.begun.hour, s.begun.minute,
				  s.begun.second, s.in, s.ok, ReasonName(s.reason), s.closed,
				  Kept(s.addresses), s.texts, s.pwd, ModelSeconds(y0, y1, s.begun, s.last)));
	}
	return r;
}

/* ---- The reader, fed in pieces. ---- */

std::vector<std::string> ReaderSessions(const std::string &log, const std::vector<Piece> &pieces,
					bool datedEachPiece)
{
	SessionTable t;
	LogParse p;
	StartLogParse(p, t);
	size_t at = 0;
	for (const Piece &piece : pieces) {
		FeedLog(p, log.data() + at, piece.end - at);
		at = piece.end;
		if (piece.fileEnds)
			EndLogFile(p);
		if (datedEachPiece)
			DateSessions(p, kLastYear);
	}
	EndLog(p);
	DateSessions(p, kLastYear);
	std::vector<std::string> r;
	for (int64_t k = 0; k < t.n; k++)
		r.push_back(ShownSession(ListedSession(t, k)));
	return r;
}

/* The pieces the header's h bytes cut a log of n bytes into: one at least. */
std::vector<Piece> PiecesOf(const uint8_t *header, size_t h, size_t n)
{
	std::vector<Piece> pieces;
	for (size_t at = 0, k = 0; at < n || pieces.empty(); k++) {
		uint8_t b = h ? header[k % h] : 0;
		size_t length = ((b & 0x3fu) + 1u) * (b & 0x40 ? 97u : 1u);
		at = h ? std::min(n, at + length) : n;
		pieces.push_back({at, (b & 0x80) != 0});
	}
	return pieces;
}

[[noreturn]] void Differ(const std::vector<std::string> &ours, const std::vector<std::string> &model)
{
	std::fprintf(stderr, "binkd_parse_fuzz: the reader's %zu sessions, the model's %zu:\n",
		     ours.size(), model.size());
	for (size_t i = 0; i < std::max(ours.size(), model.size()); i++) {
		const char *a = i < ours.size() ? ours[i].c_str() : "-";
		const char *b = i < model.size() ? model[i].c_str() : "-";
		std::fprintf(stderr, "%s %zu\n  reader: %s\n  model:  %s\n",
			     std::strcmp(a, b) ? "DIFFERS" : "same", i, a, b);
	}
	std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	size_t h = std::min<size_t>(data[0] % 8, size - 1);
	bool datedEachPiece = (data[0] & 0x08) != 0;
	std::string log(reinterpret_cast<const char *>(data + 1 + h), size - 1 - h);
	std::vector<Piece> pieces = PiecesOf(data + 1, h, log.size());
	std::vector<std::string> ours = ReaderSessions(log, pieces, datedEachPiece);
	std::vector<std::string> model = ModelSessions(log, pieces, datedEachPiece);
	if (ours != model)
		Differ(ours, model);
	return 0;
}
