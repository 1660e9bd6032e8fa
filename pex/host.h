/*
 * The plug-in's side of the host: the table and the host data it was
 * entered with, and how the run ends back at the entry.
 */
#ifndef ZELGA_PEX_HOST_H
#define ZELGA_PEX_HOST_H

#include "sdk.h"

extern const HostFunction *gHost;
extern void *const *gHostData;

/* Host function n, as the type sdk.h gives it. */
template <class Fn> Fn *Host(int n)
{
	return reinterpret_cast<Fn *>(gHost[n]);
}

/* Thrown by EndRun, caught at the entry: nothing leaves the plug-in. */
struct EndOfRun {};

#endif
