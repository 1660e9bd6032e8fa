/* The statistics as one HTML page. */
#include "stats.h"

void WriteStatsHtml(const Stats &)
{
}
