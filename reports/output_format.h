/*
 * What zelga writes (--format, the settings' format): the screen
 * listing, rows for scripts, or the statistics' page.  One value, and
 * every place that depends on it a switch without a default, so that
 * the compiler (-Wswitch) names each place a new format must touch.
 */
#ifndef ZELGA_REPORTS_OUTPUT_FORMAT_H
#define ZELGA_REPORTS_OUTPUT_FORMAT_H

enum class Output { kScreen, kTsv, kCsv, kJson, kHtml };

/* The format of a name as --format takes it ("screen", "tsv", ...);
 * false, f unchanged, for none. */
bool ParseOutput(const char *text, Output &f);

/* The name of f, as --format takes it. */
const char *OutputName(Output f);

/*
 * The names --format takes, "screen, tsv, csv, json or html", or of
 * those a setting may name (every format but those for --stats only,
 * which a setting does not give): for the messages that list them.
 */
const char *OutputNames(bool setting);

/* Whether f is rows for scripts, one a call (tsv, csv, json). */
bool IsRows(Output f);

/* Whether f is for --stats only (html). */
bool IsStatsOnly(Output f);

#endif
