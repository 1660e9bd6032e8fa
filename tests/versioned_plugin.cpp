/*
 * A plug-in whose only entry carries a symbol version: built once with
 * the entry's version hidden (pex_main@V1, which dlsym passes over) and
 * once with it the default (pex_main@@V1).  Its constructor says that it
 * ran, so a test can tell whether the host loaded a file it should have
 * refused before loading.
 */
#include <unistd.h>

#include "sdk.h"

#ifndef ENTRY_VERSION
#error "build with ENTRY_VERSION, \"@V1\" or \"@@V1\""
#endif

namespace {

__attribute__((constructor)) void SayLoaded()
{
	static const char kRan[] = "constructor ran\n";
	if (write(2, kRan, sizeof kRan - 1) < 0)
		_exit(99);
}

} // namespace

/* Known to the linker as pex_main_v1; the version script makes it local. */
extern "C" int pex_main_v1(const HostFunction *, void *const *, int, char **)
{
	return 7;
}
__asm__(".symver pex_main_v1, " PEX_ENTRY_NAME ENTRY_VERSION);
