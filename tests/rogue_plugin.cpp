/*
 * A plug-in that breaks the host's rules, for the host's way out of
 * each: its arguments, one word at a time, say what it does.
 *
 *   say:TEXT   prints TEXT through the host (function 27, "%s")
 *   color:N    sets PC colour N (function 130)
 *   crash      writes through a null pointer (SIGSEGV)
 *   abort      calls abort() (SIGABRT)
 *   throw      throws a std::runtime_error out of its entry
 *   exit:N     calls exit(N) instead of returning
 *   spin       loops for ever without calling the host
 *   sleep      sleeps for ever without calling the host
 *
 * What it prints stays in the host's buffer until the host writes it
 * out: the last word's doing is what the host meets.
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "sdk.h"

namespace {

const HostFunction *host;

void Print(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	reinterpret_cast<HostPrintFn *>(host[kHostPrint])(fmt, ap);
	va_end(ap);
}

bool Word(const char *arg, const char *name, const char **value)
{
	size_t n = std::strlen(name);
	if (std::strncmp(arg, name, n) != 0)
		return false;
	*value = arg + n;
	return true;
}

int *volatile nowhere = nullptr;

} // namespace

extern "C" __attribute__((visibility("default")))
int pex_main(const HostFunction *table, void *const *, int argc, char **argv)
{
	host = table;
	for (int i = 1; i < argc; i++) {
		const char *v;
		const char *arg = argv[i];
		if (Word(arg, "say:", &v)) {
			Print("%s", v);
		} else if (Word(arg, "color:", &v)) {
			reinterpret_cast<HostSetColorFn *>(host[kHostSetColor])(
				static_cast<unsigned char>(std::atoi(v)));
		} else if (std::strcmp(arg, "crash") == 0) {
			*nowhere = 1;
		} else if (std::strcmp(arg, "abort") == 0) {
			std::abort();
		} else if (std::strcmp(arg, "throw") == 0) {
			throw std::runtime_error("the rogue's own error");
		} else if (Word(arg, "exit:", &v)) {
			std::exit(std::atoi(v));
		} else if (std::strcmp(arg, "spin") == 0) {
			for (volatile unsigned n = 0;; n++)
				;
		} else if (std::strcmp(arg, "sleep") == 0) {
			for (;;)
				pause();
		}
	}
	return 0;
}
