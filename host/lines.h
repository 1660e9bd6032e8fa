/*
 * The caller's screen length, where the plug-in reads it: the host
 * record's 16-bit field, which the plug-in reads afresh at every line.
 */
#ifndef ZELGA_HOST_LINES_H
#define ZELGA_HOST_LINES_H

#include "sdk.h"

extern unsigned char hostRecord[kHostRecordSize];

void SetScreenLength(unsigned lines);

/*
 * The screen length from the terminal on standard output, followed as
 * it is resized; false (and nothing set) when standard output is none.
 */
bool FollowTerminal();

/* $LINES when it holds a screen length, else 24. */
unsigned DefaultLines();

#endif
