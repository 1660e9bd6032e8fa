/*
 * The drop file a BBS writes for a door before it starts pexhost: who
 * the caller is, how they are connected, how long they may stay and
 * what their terminal shows.  Four layouts are read (DOOR32.SYS,
 * DOOR.SYS, WWIV's CHAIN.TXT and DORINFOn.DEF).  The file is written by
 * software we do not control, so only the layout itself must hold; a
 * value out of any believable range becomes a warning for the sysop and
 * the field is left at its not-given value.
 */
#ifndef ZELGA_HOST_DROPFILE_H
#define ZELGA_HOST_DROPFILE_H

#include <cstddef>

enum DropLayout { kDoor32Sys, kDoorSys, kChainTxt, kDorinfoDef };
enum DropEmulation { kEmulationNotGiven, kEmulationAscii, kEmulationAnsi };
enum DropRead { kDropRead, kDropUnreadable, kDropMalformed };
enum : int { kDropWarnings = 8, kDropTextSize = 160, kDropNameSize = 64 };

struct DropFile {
	DropLayout layout;
	int commType;            /* 0 local, 1 a serial line or port, 2 telnet (DOOR32.SYS's line 1; for
	                            the others 0 for COM0 and 1 for any other port; CHAIN.TXT names
	                            no port in the lines read, and is 1) */
	long handle;             /* DOOR32.SYS line 2 when commType is 2 and it is a number >= 0; else -1 */
	int lines;               /* the caller's screen length, 1..255; 0 when not given or not believable */
	int columns;             /* CHAIN.TXT line 9, 1..255; 0 when not given */
	DropEmulation emulation;
	long secondsLeft;        /* the caller's time left in seconds; -1 when not given or not believable */
	int node;                /* -1 when not given */
	char name[kDropNameSize];    /* the real/full name, "" if none */
	char alias[kDropNameSize];   /* "" if none */
	int nWarnings;           /* at most kDropWarnings; any more are dropped */
	char warnings[kDropWarnings][kDropTextSize];  /* "FILE:LINE: what", each a line for the sysop */
};

/*
 * Reads the drop file at path: kDropUnreadable with "cannot read PATH:
 * REASON" in err (missing, a directory, no permission, ...),
 * kDropMalformed with "PATH:LINE: REASON" or "PATH: REASON".  err gets
 * at most cap bytes with its NUL and is left alone on success.  d is
 * filled only by a successful read.
 */
DropRead ReadDropFile(const char *path, DropFile &d, char *err, size_t cap);

/*
 * The same for text already read (n bytes, not NUL-terminated, may hold
 * any byte): path names it (its last component picks the layout) and is
 * used in the messages.  Never kDropUnreadable.
 */
DropRead ParseDropFile(const char *path, const char *text, size_t n, DropFile &d, char *err,
		       size_t cap);

#endif
