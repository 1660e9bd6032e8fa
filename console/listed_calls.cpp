/*
 * The console's calls: a history file, or binkd's log, as --input and
 * the file's content say.
 */
#include "calls.h"
#include "ending.h"
#include "log_calls.h"
#include "services.h"

bool OpenListedCalls(const char *path, Calls &calls)
{
	HistFile *f = FileOpen(path);
	if (!f)
		return false;
	if (!CallsOfFile(f, path, false, calls)) {
		FileClose(f);
		EndZelga(kExitFailed, {path, ": neither a call history nor a binkd log"});
	}
	NoSessionsAsked(calls, path);
	return true;
}
