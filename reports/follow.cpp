/*
 * zelga --follow: first the calls the options pick, as the listing or the
 * rows show them but unpaged, then each call the mailer writes, shown
 * once all 102 bytes of its record are in the file, until a signal ends
 * the run or the reader of the output goes away.
 *
 * The wait is poll on inotify (the file, and its directory for a file
 * renamed over the path or made anew) and on standard output (a pipe
 * whose reader has closed says so there, even while nothing is written),
 * with a look at the file every second whatever inotify says: some file
 * systems (NFS, FUSE) change without telling it.
 *
 * Each look reads the whole records the open file has gained, and reads
 * again the record before them, afresh: when that is no longer the record read
 * there, or the file is shorter than what was read, the file was
 * rewritten in place (a mailer packing or restarting its history, or
 * `cp new HISTORY.DAT`), and it is read again from its start for the
 * calls later than the last one read.  Then the look compares the file
 * at the path with the open one: another file there is followed from its
 * start, after the old one's last calls.  A path with no regular file at
 * it is waited at, the old file kept open, and never opened: a FIFO's
 * writer must not be woken, nor killed by SIGPIPE when we let go.  Each
 * change is told in one line on standard error.
 *
 * The calls are read as the listing reads them (calls.h), through the
 * history file's read-ahead, which each look forgets first: the file
 * has changed since.  A read that fails ends the run as the listing's
 * does.  Records are taken a batch at a time into a fixed buffer: nothing
 * is allocated however long the run.
 */
#include "follow.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calls.h"
#include "dialogue.h"
#include "log_calls.h"
#include "edition.h"
#include "ending.h"
#include "output.h"
#include "program.h"
#include "record.h"
#include "rows.h"
#include "select.h"
#include "session.h"
#include "terminal.h"
#include "zelga.h"

namespace {

/* How often the file is looked at when nothing has said it changed. */
const int kLookMs = 1000;

/* Records read before the record before them is read again. */
enum : size_t { kBatch = 256 };

/*
 * Calls of one minute told apart after a rewrite: the last ones read that
 * share the last one's date and time.  A mailer logs a few calls a
 * minute; more than this many in one minute may be shown again.
 */
enum : size_t { kSameMinute = 64 };

/* What was last said of the path. */
enum PathState { kFollowing, kMissing, kNotRegular, kUnopenable };

/* The file followed: open (or none yet), and the next call to read of it. */
struct Followed {
	const char *path;
	bool open;            /* a file is followed: calls are its, none yet before */
	Calls calls;
	CallsOrigin origin;   /* the file the calls are read from */
	int64_t next;         /* the calls before it have been read */
	PathState told;
};

/* The inotify descriptor and its watches; -1 where there is none. */
struct Watches {
	int fd;
	int file;
	int dir;
};

/*
 * The last records read, oldest first in a ring: those of the last one's
 * minute, up to kSameMinute of them.  The newest is the record just
 * before the read point of the file whenever that point is past its start.
 */
struct Latest {
	Historia rec[kSameMinute];
	size_t n;       /* records held */
	size_t next;    /* where the next one goes */
};

/*
 * A rewrite being read: the records read before it, and which of them
 * have been met again.  Until a call later than those comes (or all of
 * them have come back), the records read are old calls and not shown.
 */
struct Rewrite {
	bool on;
	Latest before;
	bool met[kSameMinute];
	size_t left;
};

enum ReadEnd { kReadOn, kRewritten };

Output shownAs = Output::kScreen;

Historia batch[kBatch];
/* The session of each call in batch, when the calls are sessions. */
const Session *batchSession[kBatch];

Latest latest;
Rewrite rewrite;

/* The record shown: byte 101 is never copied, so it stays the zero
 * that ends every name, as in mahis. */
Historia call;

void Show(const Historia &h)
{
	switch (shownAs) {
	case Output::kScreen:
		SaleLinea(h);
		break;
	case Output::kTsv:
	case Output::kCsv:
	case Output::kJson:
		WriteRow(h, shownAs);
		break;
	case Output::kHtml:
		break;  /* for --stats only: refused with --follow */
	}
}

const Historia &Newest(const Latest &l)
{
	return l.rec[(l.next + kSameMinute - 1) % kSameMinute];
}

/* Date and time, field by field: < 0, 0 or > 0 as a is earlier, the same or later. */
int CompareWhen(const Historia &a, const Historia &b)
{
	static const int kWhen[] = {kYear, kMonth, kDay, kHour, kMinute};
	for (int off : kWhen) {
		int16_t x = Campo(a, off), y = Campo(b, off);
		if (x != y)
			return x < y ? -1 : 1;
	}
	return 0;
}

void Remember(Latest &l, const Historia &r)
{
	if (l.n > 0 && CompareWhen(Newest(l), r) != 0)
		l.n = 0;
	std::memcpy(l.rec[l.next].byte, r.byte, kReadSize);
	l.next = (l.next + 1) % kSameMinute;
	if (l.n < kSameMinute)
		l.n++;
}

void Forget(Latest &l)
{
	l.n = 0;
}

/* The i-th oldest record l holds. */
const Historia &Held(const Latest &l, size_t i)
{
	return l.rec[(l.next + kSameMinute - l.n + i) % kSameMinute];
}

/*
 * Whether r, read in a rewrite, is a call later than those read before
 * it: by date and time, and in the same minute when it is none of them
 * (each of those met once: a call logged twice comes back twice).
 */
bool Later(Rewrite &rw, const Historia &r)
{
	int c = CompareWhen(r, Newest(rw.before));
	if (c != 0)
		return c > 0;
	for (size_t i = 0; i < rw.before.n; i++) {
		if (!rw.met[i] && std::memcmp(Held(rw.before, i).byte, r.byte, kReadSize) == 0) {
			rw.met[i] = true;
			rw.left--;
			return false;
		}
	}
	return true;
}

/* A record read, in the file's order: shown unless a rewrite's old call. */
void Take(const Historia &r)
{
	bool shown = true;
	if (rewrite.on) {
		shown = Later(rewrite, r);
		if (shown || rewrite.left == 0)
			rewrite.on = false;
	}
	Remember(latest, r);
	if (!shown)
		return;
	std::memcpy(call.byte, r.byte, kReadSize);
	if (CallSelected(call, gSession, gSelection))
		Show(call);
}

/* The records read so far become the ones a rewrite is compared with. */
void StartRewrite()
{
	/* A second rewrite before any later call: still the calls before the first. */
	if (!rewrite.on) {
		if (latest.n == 0)
			return;  /* nothing read: every call is new */
		rewrite.before = latest;
		rewrite.on = true;
	}
	std::memset(rewrite.met, 0, sizeof rewrite.met);
	rewrite.left = rewrite.before.n;
}

/* A change told on standard error, after the calls before it. */
void Notice(const char *path, const char *what)
{
	Flush();
	Say({path, what});
}

/* The name by which an open descriptor is opened again, as itself. */
void FdName(int fd, char (&name)[32])
{
	std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
}

/*
 * What is at path, held by an O_PATH descriptor (which opens nothing: a
 * FIFO's writer is not woken by it), in st; -1 and errno if nothing.
 */
int Pin(const char *path, struct stat &st)
{
	int pin = open(path, O_PATH | O_CLOEXEC);
	if (pin < 0)
		return -1;
	if (fstat(pin, &st) != 0) {
		int why = errno;
		close(pin);
		errno = why;
		return -1;
	}
	return pin;
}

bool SameFile(const CallsOrigin &o, const struct stat &st)
{
	return o.dev == static_cast<uint64_t>(st.st_dev) && o.ino == static_cast<uint64_t>(st.st_ino);
}

/*
 * The regular file pin holds, opened for reading; null and errno if it
 * cannot be.  Through /proc it is that very file; without /proc, path
 * is opened, and taken only if it is still the same file.
 */
HistFile *OpenPinned(int pin, const struct stat &pinned, const char *path)
{
	char name[32];
	FdName(pin, name);
	HistFile *hf = FileOpen(name);
	if (hf || errno != ENOENT)
		return hf;
	hf = FileOpen(path);
	/* A directory or no regular file there now (EISDIR, EINVAL) is a
	 * change, as another regular file is. */
	if (!hf && errno != EISDIR && errno != EINVAL)
		return nullptr;
	CallsOrigin o;
	if (!hf || !FileIdentity(hf, o.dev, o.ino) || !SameFile(o, pinned)) {
		if (hf)
			FileClose(hf);
		errno = EAGAIN;  /* changed again: the next look sees what */
		return nullptr;
	}
	return hf;
}

/*
 * Whether the record before the read point is still the last one read
 * there.  Read afresh: what was read ahead is older than the batch read
 * just before.
 */
bool Unchanged(const Followed &f)
{
	if (f.next == 0)
		return true;
	ForgetCalls(f.calls);
	return ReadCall(f.calls, f.next - 1) &&
	       std::memcmp(mahis.byte, Newest(latest).byte, kReadSize) == 0;
}

/*
 * The calls from f.next up to end.  Each batch is taken only if the
 * record before it is, after the batch was read, still the one read
 * there: a file rewritten from its start has changed that record by the
 * time it reaches the batch.
 */
ReadEnd ReadRecords(Followed &f, int64_t end)
{
	if (end <= f.next)
		return Unchanged(f) ? kReadOn : kRewritten;
	while (end > f.next) {
		int64_t left = end - f.next;
		size_t n = left < static_cast<int64_t>(kBatch) ? static_cast<size_t>(left) : kBatch;
		size_t got = 0;
		for (; got < n && ReadCall(f.calls, f.next + static_cast<int64_t>(got)); got++) {
			std::memcpy(batch[got].byte, mahis.byte, kReadSize);
			batchSession[got] = gSession;
		}
		if (!Unchanged(f))
			return kRewritten;
		for (size_t i = 0; i < got; i++) {
			gSession = batchSession[i];
			Take(batch[i]);
		}
		f.next += static_cast<int64_t>(got);
		/* Shorter than it was a moment ago: the next look says why. */
		if (got < n)
			break;
	}
	return kReadOn;
}

/* What the open file has gained, or, rewritten, its calls after the last one read. */
void ReadOpen(Followed &f)
{
	ForgetCalls(f.calls);
	/* Not measured (fstat failed): the next look tries again. */
	int64_t n = CountCalls(f.calls);
	if (n < 0)
		return;
	if (n >= f.next && ReadRecords(f, n) == kReadOn)
		return;
	/* Measured again: cut shorter while it was being read is truncated too. */
	n = CountCalls(f.calls);
	Notice(f.path, n < f.next ? " was truncated: showing the calls after the last one shown"
				  : " was rewritten: showing the calls after the last one shown");
	StartRewrite();
	f.next = 0;
	/* Rewritten again while read: the next look tells it. */
	if (n > 0) {
		ForgetCalls(f.calls);
		ReadRecords(f, n);
	}
}

/* path's directory, for the watch on names coming and going; false if too long. */
bool DirectoryOf(const char *path, char (&dir)[PATH_MAX])
{
	size_t n = std::strlen(path);
	if (n >= sizeof dir)
		return false;
	std::memcpy(dir, path, n + 1);
	char *slash = std::strrchr(dir, '/');
	if (!slash)
		std::strcpy(dir, ".");
	else if (slash == dir)
		dir[1] = 0;
	else
		*slash = 0;
	return true;
}

/*
 * The watch on the file followed, which pin holds, in place of the one
 * on the file before.
 */
void WatchFile(Watches &w, int pin, const char *path)
{
	if (w.fd < 0)
		return;
	int old = w.file;
	/* Through /proc: the file pinned, whatever is at the path by now. */
	char name[32];
	FdName(pin, name);
	const uint32_t events = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
	w.file = inotify_add_watch(w.fd, name, events);
	if (w.file < 0)
		w.file = inotify_add_watch(w.fd, path, events);
	/* The old file may live on under another name: its changes are no news. */
	if (old >= 0 && old != w.file)
		inotify_rm_watch(w.fd, old);
}

/* Without inotify (or its watches) the looks every second still do. */
Watches StartWatching(const char *path)
{
	Watches w = {inotify_init1(IN_NONBLOCK | IN_CLOEXEC), -1, -1};
	if (w.fd < 0)
		return w;
	char dir[PATH_MAX];
	if (DirectoryOf(path, dir))
		w.dir = inotify_add_watch(w.fd, dir,
					  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
	return w;
}

/* No file to follow at the path: said once for each state it is in. */
void WaitAtPath(Followed &f, PathState now, int why)
{
	if (f.told == now)
		return;
	f.told = now;
	if (now == kMissing)
		Notice(f.path, ": no such file: waiting for it");
	else if (now == kNotRegular)
		Notice(f.path, ": not a regular file: waiting for one");
	else
		Say({"cannot open ", f.path, ": ", std::strerror(why), ": waiting for a file to read"});
}

/*
 * hf, the regular file now at the path that pin holds, followed from its
 * start: the calls of a history file anew, a log's sessions after those
 * read (a session begun in the old file ends in the new one).
 */
void FollowNew(Followed &f, Watches &w, HistFile *hf, int pin, const struct stat &st)
{
	bool first = !f.open;
	if (!first && GoesOn(f.calls)) {
		f.calls.goOn(f.calls.state, hf);
	} else {
		if (!first)
			CloseCalls(f.calls);
		f.calls = CallsOrEnd(hf, f.path, true);
		f.next = 0;
		Forget(latest);
		rewrite.on = false;
	}
	f.open = true;
	f.origin = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
	f.told = kFollowing;
	Notice(f.path, first ? " appeared: following it from its start"
			     : " was replaced: following the new file from its start");
	WatchFile(w, pin, f.path);
	ReadOpen(f);
}

/*
 * Whether the path still names the open file.  Before another is taken,
 * the old one is read once more: the mailer wrote its last calls before
 * it moved on, and they are all in it once the path has changed.
 */
void LookAtPath(Followed &f, Watches &w)
{
	struct stat st;
	if (stat(f.path, &st) == 0 && f.open && SameFile(f.origin, st)) {
		if (f.told != kFollowing) {
			f.told = kFollowing;
			Notice(f.path, " is back: following it on");
		}
		return;
	}
	int pin = Pin(f.path, st);
	if (pin < 0) {
		int why = errno;
		WaitAtPath(f, why == ENOENT || why == ENOTDIR ? kMissing : kUnopenable, why);
		return;
	}
	if (f.open && SameFile(f.origin, st)) {
		/* Put back between the two looks: the same file. */
		close(pin);
		return;
	}
	if (!S_ISREG(st.st_mode)) {
		close(pin);
		WaitAtPath(f, kNotRegular, 0);
		return;
	}
	HistFile *hf = OpenPinned(pin, st, f.path);
	int why = errno;
	if (!hf) {
		close(pin);
		if (why != EAGAIN)
			WaitAtPath(f, kUnopenable, why);
		return;
	}
	if (f.open)
		ReadOpen(f);
	FollowNew(f, w, hf, pin, st);
	close(pin);
}

/* What the open file has gained, then whether the path still names it. */
void Look(Followed &f, Watches &w)
{
	if (f.open)
		ReadOpen(f);
	LookAtPath(f, w);
	Flush();
}

/* inotify's events only wake the loop: each look sees everything anyway. */
void DrainEvents(int fd)
{
	alignas(struct inotify_event) char events[4096];
	while (read(fd, events, sizeof events) > 0)
		;
}

/* Until inotify tells of a change, the second passes, or a signal comes. */
void Wait(const Watches &w)
{
	/* No events asked of standard output: its errors and hang-ups come anyway. */
	struct pollfd p[2] = {{STDOUT_FILENO, 0, 0}, {w.fd, POLLIN, 0}};
	if (poll(p, 2, kLookMs) <= 0)
		return;
	if (p[0].revents & (POLLERR | POLLHUP))
		EndZelga(kExitReaderGone);
	if (p[1].revents & POLLIN)
		DrainEvents(w.fd);
}

/*
 * The records at the end of the file that share the last one's minute,
 * remembered before the first calls are listed: what the file held when
 * it was measured.
 */
void RememberEnd(const Calls &calls, int64_t nRecords)
{
	int64_t k = nRecords;
	if (k == 0 || !ReadCall(calls, k - 1))
		return;
	std::memcpy(call.byte, mahis.byte, kReadSize);
	k--;
	while (k > 0 && nRecords - k < static_cast<int64_t>(kSameMinute) &&
	       ReadCall(calls, k - 1) && CompareWhen(mahis, call) == 0)
		k--;
	for (; k < nRecords && ReadCall(calls, k); k++)
		Remember(latest, mahis);
}

} // namespace

void RunFollow(int argc, char **argv, const RunOptions &o)
{
	if (argc < 2)
		UsageError({"no history file named"});
	Limits lim;
	LeeOpciones(argc, argv, lim);
	if (lim.bReverse)
		UsageError({"/R does not go with --follow: new calls come last"});
	shownAs = o.output;
	/* Rows are no screenful: no day-run cut unless asked for. */
	if (IsRows(shownAs) && !lim.bDaysGiven)
		lim.nDays = -1;

	Followed f = {argv[1], false, {}, {0, 0}, 0, kFollowing};
	/* Watched before it is looked at: a file made meanwhile wakes the first wait. */
	Watches w = StartWatching(f.path);
	struct stat st;
	int pin = Pin(f.path, st);
	/* No file there may yet come; a directory or one we may not read will not do. */
	int why = pin < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
	if (why != 0 && why != ENOENT && why != ENOTDIR)
		EndZelga(kExitFailed, {"cannot open ", f.path, ": ", std::strerror(why)});
	HistFile *hf = nullptr;
	if (pin >= 0 && S_ISREG(st.st_mode)) {
		char name[32];
		FdName(pin, name);
		hf = FileOpen(name);
		/* errno is still the open's: ENOENT when there is no /proc. */
		if (!hf && errno == ENOENT)
			hf = FileOpen(f.path);
		if (!hf)
			CannotOpen(f.path);
	}
	if (hf) {
		f.open = true;
		f.calls = CallsOrEnd(hf, f.path, true);
	}
	bPaging = 0;
	if (IsRows(shownAs))
		WriteHeader(shownAs, f.open && f.calls.sessions);
	else
		ClearScreen();
	if (hf) {
		int64_t nRecords = CountCalls(f.calls);
		if (nRecords < 0)
			nRecords = 0;
		RememberEnd(f.calls, nRecords);
		ListaLlamadas(f.calls, nRecords, lim, Show);
		f.next = nRecords;
		CallsOrigin opened;
		if (OriginOf(f.calls, opened))
			f.origin = opened;
		WatchFile(w, pin, f.path);
	} else {
		WaitAtPath(f, pin >= 0 ? kNotRegular : kMissing, 0);
	}
	if (pin >= 0)
		close(pin);
	Flush();
	for (;;) {
		Look(f, w);
		Wait(w);
	}
}
