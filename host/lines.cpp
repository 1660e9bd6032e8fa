/* The caller's screen length in the host record. */
#include "lines.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "signals.h"
#include "terminal_size.h"

unsigned char hostRecord[kHostRecordSize];

void SetScreenLength(unsigned lines)
{
	hostRecord[kScreenLengthAt] = static_cast<unsigned char>(lines & 0xff);
	hostRecord[kScreenLengthAt + 1] = static_cast<unsigned char>(lines >> 8 & 0xff);
}

namespace {

/* For a terminal that says 0 rows; read before, not in the handler. */
unsigned fallback = 24;

/* The terminal's rows; 0 when standard output is none or does not say. */
unsigned TerminalRows()
{
	unsigned rows, columns;
	return TerminalSize(rows, columns) ? rows : 0;
}

void OnResize(int)
{
	int saved = errno;
	unsigned rows = TerminalRows();
	SetScreenLength(rows > 0 ? rows : fallback);
	errno = saved;
}

} // namespace

unsigned DefaultLines()
{
	return SizeFromEnvironment("LINES", 24);
}

bool FollowTerminal()
{
	if (!isatty(STDOUT_FILENO))
		return false;
	fallback = DefaultLines();
	unsigned rows = TerminalRows();
	SetScreenLength(rows > 0 ? rows : fallback);
	CatchSignal(SIGWINCH, OnResize);
	return true;
}
