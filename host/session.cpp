/* The one way out of pexhost. */
#include "session.h"

#include "files.h"
#include "output.h"
#include "program.h"
#include "screen.h"

void EndSession(int status, std::initializer_list<const char *> why)
{
	bool gone = status == kHungUp;
	if (!gone)
		Flush();
	ScreenEnd(gone);
	FilesCloseAll();
	if (why.size() > 0)
		Say(why);
	TtyExit(status);
}
