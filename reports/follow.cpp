/* zelga --follow. */
#include "follow.h"

void RunFollow(int, char **, const RunOptions &)
{
	UsageError({"--follow is not built yet"});
}
