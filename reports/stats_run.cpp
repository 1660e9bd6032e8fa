/*
 * zelga --stats: the figures gathered, then the writer the format
 * picks.  Apart from the figures and the writers, which never call it.
 */
#include "stats_run.h"

#include "calls.h"
#include "ending.h"
#include "output.h"
#include "program.h"
#include "services.h"
#include "stats.h"
#include "stats_writers.h"
#include "zelga.h"

void RunStats(int argc, char **argv, const RunOptions &o)
{
	Limits lim;
	Calls calls = OpenForScripts(argc, argv, lim);
	if (calls.sessions)
		GatherSessions();
	ListaLlamadas(calls, CountCalls(calls), lim, Gather);
	CloseCalls(calls);
	const Stats &s = GatheredStats();
	switch (o.output) {
	case Output::kScreen:
		WriteStatsScreen(s);
		break;
	case Output::kTsv:
	case Output::kCsv:
		WriteStatsRows(s, o.output);
		break;
	case Output::kJson:
		WriteStatsJson(s);
		break;
	case Output::kHtml:
		WriteStatsHtml(s);
		break;
	}
	Flush();
	SayIfNoHistory(argv[1]);
	EndZelga(kExitListed);
}
