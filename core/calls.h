/*
 * "Call k of the history", whatever holds the calls.  The listing, the
 * rows, the statistics and --follow read the calls through this and
 * nothing else: how many there are now, and call k copied into mahis.
 *
 * A source is its state and the functions that read it, picked when it
 * is opened.  The history file is one (HistoryCalls): call k is its
 * record k, read as LeeRegistro reads it.  A source held in memory (a
 * mailer's log read into a table of calls) is another: its count is the
 * table's size, and reading call k copies entry k.  A source that is
 * followed may grow at its end between two looks at it; what was read of
 * it before is forgotten before each look.
 */
#ifndef ZELGA_CORE_CALLS_H
#define ZELGA_CORE_CALLS_H

#include <cstdint>

#include "services.h"

/*
 * Which file a source's calls are read from, as the system tells files
 * apart: --follow compares it with the file at the path.
 */
struct CallsOrigin {
	uint64_t dev;
	uint64_t ino;
};

struct Calls {
	void *state;
	/* The whole calls there are now; -1 when they cannot be counted now. */
	int64_t (*count)(void *state);
	/* Call k into mahis; false unless all of it was there. */
	bool (*read)(void *state, int64_t k);
	/* Forgets what was read ahead: the calls may have changed since. */
	void (*forget)(void *state);
	/* The file the calls come from; false when it cannot be told. */
	bool (*origin)(void *state, CallsOrigin &o);
	/* Lets go of what the calls are read from: none is read after. */
	void (*close)(void *state);
	/*
	 * A source whose calls go on in another file (a log that was rotated):
	 * the calls read so far stay, and those of f, read from its start,
	 * follow them.  Null for a source that has none.
	 */
	void (*goOn)(void *state, HistFile *f);
	/* Whether each call read is also a session (session.h's gSession). */
	bool sessions;
};

inline int64_t CountCalls(const Calls &c)
{
	return c.count(c.state);
}

inline bool ReadCall(const Calls &c, int64_t k)
{
	return c.read(c.state, k);
}

inline void ForgetCalls(const Calls &c)
{
	c.forget(c.state);
}

inline bool OriginOf(const Calls &c, CallsOrigin &o)
{
	return c.origin(c.state, o);
}

inline void CloseCalls(const Calls &c)
{
	c.close(c.state);
}

inline bool GoesOn(const Calls &c)
{
	return c.goOn != nullptr;
}

/* The calls of the open history file f: its whole records. */
Calls HistoryCalls(HistFile *f);

/*
 * The calls of the history file at path, opened (FileOpen); false, and
 * nothing open, when it cannot be opened.
 */
bool OpenHistoryCalls(const char *path, Calls &calls);

/*
 * The calls at path as the edition reads them: the plug-in, a history
 * file; the console, a history file or a mailer's log, as the options
 * and the file's content say.  False, errno and FileOpenError set, when
 * it cannot be opened; a file that is neither ends the run.
 */
bool OpenListedCalls(const char *path, Calls &calls);

#endif
