/* Asking the terminal its size, and reading the size a script gives. */
#include "terminal_size.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

bool TerminalSize(unsigned &rows, unsigned &columns)
{
	struct winsize ws;
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
		return false;
	rows = ws.ws_row;
	columns = ws.ws_col;
	return true;
}

unsigned SizeFromEnvironment(const char *name, unsigned fallback)
{
	const char *s = std::getenv(name);
	if (s && *s >= '0' && *s <= '9') {
		char *end;
		long n = std::strtol(s, &end, 10);
		if (*end == 0 && n > 0 && n <= 65535)
			return static_cast<unsigned>(n);
	}
	return fallback;
}
