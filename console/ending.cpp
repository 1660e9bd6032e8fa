/*
 * The one way out of zelga (ending.h), whichever way the run ends, as
 * pexhost's EndSession is of the host: what is left to write goes out,
 * or is dropped where nobody reads it any more, and the terminal gets
 * back all that was changed.
 */
#include "ending.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"
#include "program.h"
#include "signals.h"

namespace {

/* Nobody is left to read: what is left is dropped, and nothing more written. */
[[noreturn]] void Unread(ExitStatus status)
{
	DropOutput();
	RestoreTerminal();
	_exit(status);
}

bool OutputToPipe()
{
	struct stat st;
	return fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

/*
 * A pipe or a socket ends the run as the next write to it would: by
 * SIGPIPE, or, with SIGPIPE ignored or held, as a write error.  A
 * terminal gone is one that hung up.
 */
[[noreturn]] void ReaderGone()
{
	if (!OutputToPipe())
		Unread(kExitHungUp);
	DropOutput();
	raise(SIGPIPE);
	Say({"write error: ", std::strerror(EPIPE)});
	Unread(kExitFailed);
}

} // namespace

void EndZelga(ExitStatus status, std::initializer_list<const char *> why)
{
	switch (status) {
	case kExitHungUp:
		Unread(status);
	case kExitReaderGone:
		ReaderGone();
	case kExitListed:
	case kExitFailed:
	case kExitUsage:
	case kExitMalformedTexts:
	case kExitUnreadableTexts:
		break;
	}
	/* The output so far comes before the line that says why it ends. */
	if (why.size() > 0) {
		Flush();
		Say(why);
	}
	if (const char *reset = TextToLeave())
		OutPut(reset, std::strlen(reset));
	TtyExit(status);
}
