/*
 * The plug-in's entry.  Each entry is one run; every way the run ends,
 * EndRun included, comes back here, and the host gets 0.
 */
#include "host.h"
#include "zelga.h"

const HostFunction *gHost;
void *const *gHostData;

extern "C" PexEntry pex_main __attribute__((visibility("default")));

int pex_main(const HostFunction *table, void *const *hostData, int argc, char **argv)
{
	if (!table)
		return 0;
	gHost = table;
	gHostData = hostData;
	try {
		zelga::main(argc, argv);
	} catch (const EndOfRun &) {
	} catch (...) {
		/* Nothing thrown in here may reach the host. */
	}
	return 0;
}
