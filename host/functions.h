/*
 * The host's table of functions for the plug-in.
 */
#ifndef ZELGA_HOST_FUNCTIONS_H
#define ZELGA_HOST_FUNCTIONS_H

#include "sdk.h"

/* Every entry is filled; one the host does not provide ends the session. */
void FillTable(HostFunction table[kHostFunctions]);

#endif
