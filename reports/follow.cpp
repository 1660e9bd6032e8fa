/*
 * zelga --follow: first the calls the options pick, as the listing or the
 * rows show them but unpaged, then each call the mailer appends, shown
 * once all 102 bytes of its record are in the file, until a signal ends
 * the run or the reader of the output goes away.
 *
 * The wait is poll on inotify (the file, and its directory for a file
 * renamed over the path or made anew) and on standard output (a pipe
 * whose reader has closed says so there, even while nothing is written),
 * with a look at the file every second whatever inotify says: some file
 * systems (NFS, FUSE) change without telling it.  Each look shows the
 * whole records the open file has gained, then compares the file at the
 * path with the open one.  A file cut shorter than what was shown, or
 * another file at the path, is followed from its end, after one line on
 * standard error; a path with no file at it leaves the old one open
 * until one comes.
 *
 * Records are read a batch at a time into a fixed buffer: nothing is
 * allocated however long the run.
 */
#include "follow.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialogue.h"
#include "edition.h"
#include "file.h"
#include "mode.h"
#include "output.h"
#include "program.h"
#include "record.h"
#include "rows.h"
#include "select.h"
#include "terminal.h"
#include "zelga.h"

namespace {

/* How often the file is looked at when nothing has said it changed. */
const int kLookMs = 1000;

/* Records read by one pread. */
enum : size_t { kBatch = 256 };

/* The file followed: open, and where its next record starts. */
struct Followed {
	const char *path;
	int fd;
	dev_t dev;
	ino_t ino;
	int64_t pos;   /* always at a record's start */
};

/* The inotify descriptor and its watches; -1 where there is none. */
struct Watches {
	int fd;
	int file;
	int dir;
};

bool rowsWanted = false;
RowFormat rowFormat = kTsv;

unsigned char batch[kBatch * kRecordSize];

/* The record shown: byte 101 is never copied, so it stays the zero
 * that ends every name, as in mahis. */
Historia call;

void Show(const Historia &h)
{
	if (rowsWanted)
		WriteRow(h, rowFormat);
	else
		SaleLinea(h);
}

int64_t WholeRecordsEnd(int64_t size)
{
	return size / kRecordSize * kRecordSize;
}

/* A change of file told on standard error, after the calls before it. */
void Notice(const Followed &f, const char *what)
{
	Flush();
	Say({f.path, what});
}

/* As the listing's reads: the calls shown so far, then the error line. */
[[noreturn]] void CannotRead(int why)
{
	Flush();
	Say({"read error: ", std::strerror(why)});
	EndRun(1);
}

/*
 * Standard output cannot be written any more.  A pipe or socket ends the
 * run as the next write to it would: by SIGPIPE, or, with SIGPIPE
 * ignored or held, as a write error.  A terminal hung up ends it as a
 * hang-up at a key wait does.
 */
[[noreturn]] void ReaderGone()
{
	DropOutput();
	struct stat st;
	if (fstat(STDOUT_FILENO, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
		RestoreMode();
		_exit(129);
	}
	raise(SIGPIPE);
	Say({"write error: ", std::strerror(EPIPE)});
	_exit(1);
}

/* An open regular file at path, without blocking on a FIFO; -1 if none. */
int OpenRegular(const char *path, struct stat &st)
{
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0)
		return -1;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return -1;
	}
	return fd;
}

/* pread of n bytes at off, as far as the file goes: what was read. */
size_t ReadAt(int fd, unsigned char *buf, size_t n, int64_t off)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = pread(fd, buf + got, n - got, off + static_cast<int64_t>(got));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			CannotRead(errno);
		if (r == 0)
			break;
		got += static_cast<size_t>(r);
	}
	return got;
}

/* The whole records from f.pos up to size that the selection takes. */
void ShowAppended(Followed &f, int64_t size)
{
	while (size - f.pos >= kRecordSize) {
		int64_t whole = (size - f.pos) / kRecordSize;
		size_t n = whole < static_cast<int64_t>(kBatch) ? static_cast<size_t>(whole) : kBatch;
		size_t got = ReadAt(f.fd, batch, n * kRecordSize, f.pos) / kRecordSize;
		for (size_t i = 0; i < got; i++) {
			std::memcpy(call.byte, batch + i * kRecordSize, kReadSize);
			if (Selected(call, gSelection))
				Show(call);
		}
		f.pos += static_cast<int64_t>(got * kRecordSize);
		/* Shorter than it was a moment ago: the next look says why. */
		if (got < n)
			return;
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

/* The watch on the file now at path, in place of the one on the file before. */
void WatchFile(Watches &w, const char *path)
{
	if (w.fd < 0)
		return;
	int old = w.file;
	w.file = inotify_add_watch(w.fd, path, IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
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
	WatchFile(w, path);
	return w;
}

/*
 * Another file at the path: followed from its end, once it can be opened
 * (a FIFO or a directory put there is waited past like no file at all).
 */
void TakeNewFile(Followed &f, Watches &w)
{
	struct stat st;
	int fd = OpenRegular(f.path, st);
	if (fd < 0)
		return;
	if (st.st_dev == f.dev && st.st_ino == f.ino) {
		/* Put back between the look and the open: the same file. */
		close(fd);
		return;
	}
	close(f.fd);
	f.fd = fd;
	f.dev = st.st_dev;
	f.ino = st.st_ino;
	f.pos = WholeRecordsEnd(st.st_size);
	Notice(f, " was replaced: following the new file from its end");
	WatchFile(w, f.path);
}

/*
 * What the open file has gained, then whether the path still names it.
 * The old file's last calls come first: the mailer wrote them before it
 * moved on.
 */
void Look(Followed &f, Watches &w)
{
	struct stat st;
	if (fstat(f.fd, &st) == 0) {
		if (st.st_size < f.pos) {
			f.pos = WholeRecordsEnd(st.st_size);
			Notice(f, " was truncated: following it from its end");
		} else {
			ShowAppended(f, st.st_size);
		}
	}
	if (stat(f.path, &st) == 0 && (st.st_dev != f.dev || st.st_ino != f.ino))
		TakeNewFile(f, w);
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
		ReaderGone();
	if (p[1].revents & POLLIN)
		DrainEvents(w.fd);
}

/* The calls the options pick, as the listing or the rows give them, unpaged. */
void ShowFirst(HistFile *hf, int64_t nRecords, const Limits &lim)
{
	bPaging = 0;
	if (rowsWanted)
		WriteHeader(rowFormat);
	else
		ClearScreen();
	ListaLlamadas(hf, nRecords, lim, Show);
	Flush();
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
	rowsWanted = o.rows;
	rowFormat = o.format;
	/* Rows are no screenful: no day-run cut unless asked for. */
	if (rowsWanted && !lim.bDaysGiven)
		lim.nDays = -1;

	HistFile *hf = FileOpen(argv[1]);
	if (!hf)
		CannotOpen(argv[1]);
	/* Watched before it is measured: a change while the first calls are
	 * shown wakes the first wait. */
	Watches w = StartWatching(argv[1]);
	int64_t nRecords = CuentaRegistros(hf);
	ShowFirst(hf, nRecords, lim);

	Followed f = {argv[1], FileDetach(hf), 0, 0, nRecords * kRecordSize};
	struct stat st;
	if (fstat(f.fd, &st) == 0) {
		f.dev = st.st_dev;
		f.ino = st.st_ino;
	}
	for (;;) {
		Look(f, w);
		Wait(w);
	}
}
