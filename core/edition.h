/*
 * What an edition prints besides the terminal's operations: its texts,
 * the few steps that are its own and its constants.  Each edition
 * defines all of these in its own directory.
 */
#ifndef ZELGA_CORE_EDITION_H
#define ZELGA_CORE_EDITION_H

/* The text set; capacities include the NUL. */
extern char MSG1[90];   /* title */
extern char MSG2[90];   /* label of the total line */
extern char MSG4[90];   /* press-a-key text */
extern char MSG5[10];   /* head of the page prompt */
extern char MSG6[10];   /* the three answer letters shown */
extern char MSG7[10];
extern char MSG8[10];

/* Steps that only some editions take. */
void LoadTexts();
void PutTitle();
[[noreturn]] void CannotOpen(const char *path);
/* An argument after the path that is no option the listing knows. */
void IgnoredOption(const char *arg);
/* After the summary: what the user should know of the listing of path
 * (the default day-run budget cut it, the file looks like no history). */
void ListingEnded(const char *path);

/* Edition constants. */
extern const char kMissingParameter[];
extern const char kLinePrefix[];   /* day month year hour minute zone net node point */
extern const char kNameFormat[];
extern const char kNameLine[];
extern const char kNotice[];
extern const char kAuthor[];
extern const char kVersionLine[];
extern const char kBuildLine[];    /* build date, build time */

#endif
