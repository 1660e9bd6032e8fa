/* The one way out of pexhost, also for a plug-in that calls exit. */
#include "session.h"

#include <cstdlib>
#include <unistd.h>

#include "door.h"
#include "files.h"
#include "mode.h"
#include "output.h"
#include "program.h"
#include "screen.h"
#include "waits.h"

namespace {

bool ending = false;
bool inExit = false;   /* ending from inside exit(): no exit() again */

[[noreturn]] void Leave(int status)
{
	if (inExit) {
		RestoreTerminal();
		_exit(status);
	}
	TtyExit(status);
}

[[noreturn]] void End(int status, bool gone, std::initializer_list<const char *> why)
{
	/* A limit that passes while the end's own output waits ends it
	 * again, from inside: then quietly, with nothing more to wait for. */
	if (ending)
		gone = true;
	ending = true;
	if (gone)
		DropOutput();
	else
		Flush();
	ScreenEnd(gone);
	SetWaitLimits(WaitLimits{});
	FilesCloseAll();
	/* Said before a door's terminal blocks again: a caller's terminal
	 * that takes nothing more must not hold the end up. */
	if (why.size() > 0)
		Say(why);
	DoorEnd();
	Leave(status);
}

/* Any exit but the session's own end is the plug-in's. */
void OnExit()
{
	if (ending)
		return;
	inExit = true;
	End(kBrokeOut, false, {"the plug-in called exit instead of returning"});
}

} // namespace

void EndSession(int status, std::initializer_list<const char *> why)
{
	End(status, status == kHungUp, why);
}

void EndSessionQuietly(int status, std::initializer_list<const char *> why)
{
	End(status, true, why);
}

void WatchForExit()
{
	std::atexit(OnExit);
}
