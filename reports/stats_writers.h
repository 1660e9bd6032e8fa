/*
 * The writers of the statistics' figures (stats.h), one a format, each
 * to standard output through OutPut (unix/output.h).  They read the
 * figures and never change them; the figures know none of them.
 */
#ifndef ZELGA_REPORTS_STATS_WRITERS_H
#define ZELGA_REPORTS_STATS_WRITERS_H

#include "output_format.h"
#include "stats.h"

/* Tables and bar charts as wide as the terminal (stats_screen.cpp). */
void WriteStatsScreen(const Stats &s);

/* Rows of kind, key, calls, first, last, name in f, tsv or csv
 * (stats_rows.cpp). */
void WriteStatsRows(const Stats &s, Output f);

/* One JSON document (stats_rows.cpp). */
void WriteStatsJson(const Stats &s);

/* One HTML page that stands on its own (stats_html.cpp). */
void WriteStatsHtml(const Stats &s);

#endif
