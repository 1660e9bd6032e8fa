/*
 * The console's calls: a history file, or binkd's log, as --input and
 * the file's content say.
 */
#include "calls.h"
#include "log_calls.h"
#include "services.h"

bool OpenListedCalls(const char *path, Calls &calls)
{
	HistFile *f = FileOpen(path);
	if (!f)
		return false;
	calls = CallsOrEnd(f, path, false);
	return true;
}
