/* A program's standard descriptors, error lines and exit. */
#include "program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"

// Fills closed standard descriptors, writes error lines, reads long options and ends the program.
// Error lines go straight to standard error through WriteLine, past the output buffer, so they can
// appear before text still held there. WriteStdoutAndExit goes through that buffer and leaves by
// TtyExit, which empties it.
void HoldStandardDescriptors()
{
	/* open() takes the lowest free number: each closed one in turn. */
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
		if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
			open("/dev/null", O_RDONLY);
}

namespace {

void WriteLine(std::initializer_list<std::initializer_list<const char *>> parts)
{
	for (auto list : parts)
	for (const char *p : list) {
		size_t n = std::strlen(p);
		while (n > 0) {
			ssize_t w = write(STDERR_FILENO, p, n);
			if (w < 0 && errno == EINTR)
				continue;
			// There is nowhere to report a failed error line, so the rest is dropped.
			if (w <= 0)
				return;
			p += w;
			n -= static_cast<size_t>(w);
		}
	}
}

} // namespace

void Say(std::initializer_list<const char *> pieces)
{
	WriteLine({{kProgram, ": "}, pieces, {"\n"}});
}

void WriteStderr(const char *line)
{
	WriteLine({{line, "\n"}});
}

const char *LongOptionValue(int argc, char **argv, int &i, const char *name, bool &missing)
{
	missing = false;
	size_t n = std::strlen(name);
	const char *arg = argv[i];
	if (std::strncmp(arg, name, n) != 0)
		return nullptr;
	if (arg[n] == '=')
		return arg + n + 1;
	// Only a prefix matched: --names is not --name.
	if (arg[n] != 0)
		return nullptr;
	if (i + 1 >= argc) {
		missing = true;
		return nullptr;
	}
	return argv[++i];
}

void TtyExit(int status)
{
	// A write that fails ends the program in here, and status is then not used.
	Flush();
	RestoreTerminal();
	std::exit(status);
}

void WriteStdoutAndExit(const char *text)
{
	OutPut(text, std::strlen(text));
	TtyExit(0);
}
