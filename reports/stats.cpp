/* zelga --stats. */
#include "stats.h"

void RunStats(int, char **, const RunOptions &)
{
	UsageError({"--stats is not built yet"});
}
