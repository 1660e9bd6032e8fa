/* The one way out of pexhost. */
#include "session.h"

#include "files.h"
#include "output.h"
#include "program.h"
#include "screen.h"

namespace {

[[noreturn]] void End(int status, bool gone, std::initializer_list<const char *> why)
{
	if (gone)
		DropOutput();
	else
		Flush();
	ScreenEnd(gone);
	FilesCloseAll();
	if (why.size() > 0)
		Say(why);
	TtyExit(status);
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
