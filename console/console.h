/*
 * What the console's entry needs of its terminal and texts, beyond what
 * the listing asks of them.
 */
#ifndef ZELGA_CONSOLE_CONSOLE_H
#define ZELGA_CONSOLE_CONSOLE_H

#include <cstddef>

/*
 * Shows a name in the locale's character set, fitted to `columns`
 * characters: set when the names' own character set is given; null, the
 * name's bytes as they are.
 */
extern size_t (*gNameForScreen)(const unsigned char *name, size_t n, int columns, char *out,
				size_t cap);

/*
 * The texts file the listing takes its texts from (--texts); null: the
 * user's, else the system's, if there is one.
 */
extern const char *gTextsFile;

/*
 * Reads the texts file (gTextsFile, else the user's, else the system's)
 * once: the path read, or null when there is none.  A file that will not
 * do ends the program (65 malformed, 66 unreadable).
 */
const char *ReadSettings();

/*
 * The texts file's own text for a built-in one (the build line's format,
 * the missing-parameter message), else builtin itself; and the words of
 * the cannot-open line.
 */
const char *OwnText(const char *builtin);
const char *CannotOpenText();
/* A text printed whole may be one to show otherwise (OwnText's, or the
 * prefix in colour): set once either is so. */
extern bool gPutAside;

/* Whether path looks like a slash option ("/R") or a dash one ("-r"). */
bool LooksLikeOption(const char *path);

/* Pages follow the terminal's size as the window is resized. */
void FollowScreen();

/* The listing in colour (--color): its lines as the plug-in colours them. */
void ColorListing();

/* Where the call line's prefix was formatted last (for its colours). */
extern const char *gLastPrefix;

#endif
