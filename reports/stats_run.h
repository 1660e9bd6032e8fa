/*
 * zelga --stats: the run that gathers the figures of the calls picked
 * (stats.h) and writes them in the format asked for (stats_writers.h).
 */
#ifndef ZELGA_REPORTS_STATS_RUN_H
#define ZELGA_REPORTS_STATS_RUN_H

#include "options.h"

/* The statistics run, and the end of the program (0). */
[[noreturn]] void RunStats(int argc, char **argv, const RunOptions &o);

#endif
