/*
 * binkd's log as calls: the files read into the table of sessions, and
 * the source's functions over it.  Call k fills mahis from session k as
 * a history record would hold it (its start, its main address, its
 * system name) and points gSession at the session.
 */
#include "log_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "ending.h"
#include "output.h"
#include "parse.h"
#include "program.h"
#include "record.h"
#include "regular_file.h"
#include "select.h"
#include "services.h"
#include "zelga.h"

LogOptions gLogOptions;

namespace {

enum : size_t { kChunk = size_t(1) << 17, kHead = 65536 };

/* The first bytes of the file followed, to know it again as NAME.1. */
enum : size_t { kPrint = 64 };

struct LogSource {
	SessionTable table;
	LogParse parse;
	HistFile *f = nullptr;
	std::string path;
	bool followed = false;
	int64_t offset = 0;       /* of f, read up to here */
	char print[kPrint];
	size_t nPrint = 0;
	/* The last bytes read, before offset: still there unless the file
	 * was cut and written again between two looks. */
	char tail[kPrint];
	size_t nTail = 0;
	std::unique_ptr<char[]> chunk;
};

LogSource *Source(void *state)
{
	return static_cast<LogSource *>(state);
}

int64_t SizeOf(HistFile *f)
{
	FileSeek(f, 0, 2);
	return FileTell(f);
}

/* f's bytes from `from` up to `to` into the parse; returns where it got. */
int64_t FeedFrom(LogSource &s, HistFile *f, int64_t from, int64_t to)
{
	int64_t at = from;
	while (at < to) {
		size_t want = static_cast<size_t>(std::min<int64_t>(to - at, kChunk));
		FileSeek(f, at, 0);
		size_t got = FileRead(s.chunk.get(), 1, want, f);
		if (got == 0)
			break;
		FeedLog(s.parse, s.chunk.get(), got);
		at += static_cast<int64_t>(got);
	}
	return at;
}

void KeepPrint(LogSource &s)
{
	FileSeek(s.f, 0, 0);
	s.nPrint = FileRead(s.print, 1, kPrint, s.f);
}

[[noreturn]] void CannotReadGz(const char *path, gzFile z)
{
	int code = 0;
	const char *why = z ? gzerror(z, &code) : std::strerror(errno);
	if (code == Z_ERRNO)
		why = std::strerror(errno);
	EndZelga(kExitFailed, {"cannot read ", path, ": ", why});
}

void FeedGz(LogSource &s, const char *path)
{
	gzFile z = gzopen(path, "rb");
	if (!z)
		CannotReadGz(path, z);
	gzbuffer(z, 1 << 17);
	for (;;) {
		int got = gzread(z, s.chunk.get(), static_cast<unsigned>(kChunk));
		if (got < 0)
			CannotReadGz(path, z);
		if (got == 0)
			break;
		FeedLog(s.parse, s.chunk.get(), static_cast<size_t>(got));
	}
	/* A cut .gz gives what it holds, as a cut log does. */
	gzclose(z);
	EndLogFile(s.parse);
}

bool Exists(const std::string &path, int64_t *mtime)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	if (mtime)
		*mtime = static_cast<int64_t>(st.st_mtime);
	return true;
}

std::string Rotated(const std::string &path, int i, bool gz)
{
	return path + "." + std::to_string(i) + (gz ? ".gz" : "");
}

/* The predecessors logrotate left: NAME.N (or NAME.N.gz) down to NAME.1. */
void FeedRotated(LogSource &s, int64_t &mtime)
{
	int n = 0;
	while (Exists(Rotated(s.path, n + 1, false), nullptr) ||
	       Exists(Rotated(s.path, n + 1, true), nullptr))
		n++;
	for (int i = n; i >= 1; i--) {
		int64_t before = s.parse.nLines, when = 0;
		std::string plain = Rotated(s.path, i, false);
		if (Exists(plain, &when)) {
			HistFile *f = FileOpen(plain.c_str());
			if (!f)
				EndZelga(kExitFailed, {"cannot open ", plain.c_str(), ": ", std::strerror(errno)});
			FeedFrom(s, f, 0, SizeOf(f));
			FileClose(f);
			EndLogFile(s.parse);
		} else {
			std::string gz = Rotated(s.path, i, true);
			Exists(gz, &when);
			FeedGz(s, gz.c_str());
		}
		if (s.parse.nLines > before)
			mtime = when;
	}
}

int64_t MtimeOf(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_mtime) : std::time(nullptr);
}

/*
 * Copied to NAME.1 and cut to nothing (logrotate's copytruncate): what
 * binkd wrote after our last look, before the copy, is in the copy.
 */
void FeedCopyTail(LogSource &s)
{
	std::string copy = s.path + ".1";
	if (!Exists(copy, nullptr))
		return;
	HistFile *c = FileOpen(copy.c_str());
	if (!c)
		return;
	char print[kPrint];
	FileSeek(c, 0, 0);
	size_t n = FileRead(print, 1, kPrint, c);
	int64_t size = SizeOf(c);
	/* The log may have been shorter than a whole print at the last look. */
	if (n >= s.nPrint && std::memcmp(print, s.print, s.nPrint) == 0 && size >= s.offset)
		FeedFrom(s, c, s.offset, size);
	FileClose(c);
}

void KeepTail(LogSource &s)
{
	s.nTail = static_cast<size_t>(std::min<int64_t>(s.offset, kPrint));
	FileSeek(s.f, s.offset - static_cast<int64_t>(s.nTail), 0);
	s.nTail = FileRead(s.tail, 1, s.nTail, s.f);
}

/* Whether the bytes before offset are those read there. */
bool TailKept(LogSource &s)
{
	if (s.nTail == 0)
		return true;
	char now[kPrint];
	FileSeek(s.f, s.offset - static_cast<int64_t>(s.nTail), 0);
	return FileRead(now, 1, s.nTail, s.f) == s.nTail && std::memcmp(now, s.tail, s.nTail) == 0;
}

/* What the file followed has gained since the last look. */
void ReadNew(LogSource &s)
{
	int64_t size = SizeOf(s.f);
	if (size < 0)
		return;
	/* Cut, and written again past where we were, between two looks. */
	if (size < s.offset || !TailKept(s)) {
		Flush();
		Say({s.path.c_str(), " was truncated: reading it on from its start"});
		FeedCopyTail(s);
		EndLogFile(s.parse);
		s.offset = 0;
		s.nPrint = 0;
	}
	if (s.nPrint < kPrint && size > 0)
		KeepPrint(s);
	s.offset = FeedFrom(s, s.f, s.offset, size);
	KeepTail(s);
	DateSessions(s.parse, 0);
}

int64_t CountSessions(void *state)
{
	LogSource &s = *Source(state);
	if (s.followed)
		ReadNew(s);
	return s.table.n;
}

void Put16(int off, int v)
{
	mahis.byte[off] = static_cast<unsigned char>(v & 0xff);
	mahis.byte[off + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

bool ReadSession(void *state, int64_t k)
{
	LogSource &s = *Source(state);
	if (k < 0 || k >= s.table.n)
		return false;
	const Session &x = ListedSession(s.table, k);
	std::memset(mahis.byte, 0, kRecordSize);
	Put16(kYear, x.year);
	Put16(kMonth, x.month);
	Put16(kDay, x.day);
	Put16(kHour, x.hour);
	Put16(kMinute, x.minute);
	Put16(kZone, x.zone);
	Put16(kNet, x.net);
	Put16(kNode, x.node);
	Put16(kPoint, x.point);
	size_t n = std::strlen(x.system);
	std::memcpy(mahis.byte + kName, x.system, std::min<size_t>(n, kNameSize));
	gSession = &x;
	return true;
}

void ForgetSessions(void *state)
{
	FileForget(Source(state)->f);
}

bool SessionsOrigin(void *state, CallsOrigin &o)
{
	return FileIdentity(Source(state)->f, o.dev, o.ino);
}

void CloseSessions(void *state)
{
	LogSource *s = Source(state);
	FileClose(s->f);
	gSession = nullptr;
	delete s;
}

/* Rotated away: the old file's last lines first, then the new one's. */
void GoOnWith(void *state, HistFile *f)
{
	LogSource &s = *Source(state);
	ReadNew(s);
	FileClose(s.f);
	EndLogFile(s.parse);
	s.f = f;
	s.offset = 0;
	s.nPrint = 0;
	s.nTail = 0;
}

bool IsBlank(char c)
{
	return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

bool IsText(unsigned char c)
{
	return c >= 0x20 || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0x1b;
}

FileKind KindOfHead(const char *b, size_t n)
{
	if (std::memchr(b, 0, n))
		return FileKind::kHistory;
	bool blank = true, text = true;
	for (size_t i = 0; i < n; i++) {
		blank = blank && IsBlank(b[i]);
		text = text && IsText(static_cast<unsigned char>(b[i]));
	}
	if (blank)
		return FileKind::kLog;
	for (const char *s = b, *end = b + n; s < end;) {
		const char *nl = static_cast<const char *>(std::memchr(s, '\n', end - s));
		const char *e = nl ? nl : end;
		if (IsLogLine(s, e - s))
			return FileKind::kLog;
		s = e + 1;
	}
	return text ? FileKind::kNeither : FileKind::kHistory;
}

} // namespace

namespace {

/* The first bytes of the file at path into head; 0 if it is empty or
 * cannot be read (the open that follows says why). */
size_t HeadOf(const char *path, char (&head)[kHead])
{
	int why = 0;
	int fd = OpenRegular(path, why);
	if (fd < 0)
		return 0;
	size_t n = ReadAt(fd, head, sizeof head, 0, why);
	close(fd);
	return why ? 0 : n;
}

} // namespace

FileKind KindAt(const char *path)
{
	if (gLogOptions.input == LogInput::kBinkd)
		return FileKind::kLog;
	if (gLogOptions.input == LogInput::kHistory)
		return FileKind::kHistory;
	static char head[kHead];
	size_t n = HeadOf(path, head);
	if (n > 0)
		return KindOfHead(head, n);
	if (gLogOptions.rotated)
		return FileKind::kLog;
	/* Emptied by a rotation: what it held before says. */
	std::string before = std::string(path) + ".1";
	n = HeadOf(before.c_str(), head);
	return n > 0 && KindOfHead(head, n) == FileKind::kLog ? FileKind::kLog : FileKind::kHistory;
}

int LastLineYear(int month, int64_t mtime)
{
	if (gLogOptions.year != 0)
		return gLogOptions.year;
	time_t t = static_cast<time_t>(mtime);
	struct tm tm;
	if (!localtime_r(&t, &tm))
		return 1970;
	int year = tm.tm_year + 1900;
	return month > tm.tm_mon + 1 ? year - 1 : year;
}

bool CallsOfFile(HistFile *f, const char *path, bool followed, Calls &calls)
{
	FileKind kind = KindAt(path);
	if (kind == FileKind::kNeither)
		return false;
	if (kind == FileKind::kHistory) {
		calls = HistoryCalls(f);
		return true;
	}
	LogSource *s = new LogSource;
	s->f = f;
	s->path = path;
	s->followed = followed;
	s->chunk.reset(new char[kChunk]);
	StartLogParse(s->parse, s->table);
	int64_t mtime = 0;
	if (gLogOptions.rotated)
		FeedRotated(*s, mtime);
	int64_t before = s->parse.nLines;
	int64_t size = SizeOf(f);
	if (size > 0)
		KeepPrint(*s);
	s->offset = FeedFrom(*s, f, 0, size < 0 ? 0 : size);
	if (followed)
		KeepTail(*s);
	if (s->parse.nLines > before || mtime == 0)
		mtime = MtimeOf(path);
	if (!followed)
		EndLog(s->parse);
	DateSessions(s->parse, LastLineYear(LastLineMonth(s->parse), mtime));
	calls = {s, CountSessions, ReadSession, ForgetSessions, SessionsOrigin, CloseSessions,
		 followed ? GoOnWith : nullptr, true};
	return true;
}

void NoSessionsAsked(const Calls &calls, const char *path)
{
	if (!calls.sessions && (gSelection.byResult || gSelection.byDirection)) {
		CloseCalls(calls);
		EndZelga(kExitUsage, {"--result and --direction are for binkd's log: ", path,
				      " is a call history"});
	}
}

Calls CallsOrEnd(HistFile *f, const char *path, bool followed)
{
	Calls calls;
	if (!CallsOfFile(f, path, followed, calls)) {
		FileClose(f);
		EndZelga(kExitFailed, {path, ": neither a call history nor a binkd log"});
	}
	NoSessionsAsked(calls, path);
	return calls;
}
