/*
 * The console terminal: the listing's output goes to standard output,
 * its keys come from standard input (see keys.h for how).
 *
 * Exit statuses: 0 after the summary or an "N" answer, 1 when the file
 * cannot be opened or output fails, 2 after the missing-parameter message,
 * 129 when the terminal hangs up during a wait.  INT, TERM and HUP end
 * the run by their own signal once the terminal is restored.
 */
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "callline.h"
#include "edition.h"
#include "file.h"
#include "format.h"
#include "keys.h"
#include "mode.h"
#include "output.h"
#include "program.h"
#include "terminal.h"

namespace {

/* The terminal hung up: nobody is left to answer. */
[[noreturn]] void HungUp()
{
	RestoreMode();
	_exit(129);
}

} // namespace

namespace {

/* A text as it stands: no formatting to do. */
void PutString(const char *s)
{
	OutPut(s, std::strlen(s));
}

void PutName(const char *name)
{
	FormatName(OutRoom(kNameLength), name);
	out.p += kNameLength;
}

} // namespace

/* The call line's formats and "%s" are the common calls: taken apart. */
void PutText(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	if (fmt == kNameFormat)
		PutName(va_arg(ap, const char *));
	else if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == 0)
		PutString(va_arg(ap, const char *));
	else
		FormatThrough(OutPut, fmt, ap);
	va_end(ap);
}

void PutChar(char c)
{
	OutChar(c);
}

void ClearScreen()
{
	Flush();
	int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return;
	static const char home[] = "\033[H\033[2J";
	ssize_t w = write(fd, home, sizeof home - 1);
	(void)w;
	close(fd);
}

void SetColor(unsigned char) {}

void WaitKey()
{
	int c = ReadKey();
	FileForget();
	if (c < 0 && KeysFromTerminal())
		HungUp();
}

char ChooseKey(const char *set)
{
	int c = ChooseFrom(set);
	FileForget();
	if (c >= 0)
		return static_cast<char>(c);
	if (KeysFromTerminal())
		HungUp();
	return 'C';  /* nobody can answer: the rest goes unpaged */
}

void EndRun(int status)
{
	TtyExit(status);
}

uint16_t PageLimit()
{
	return 22;
}

void CannotOpen(const char *path)
{
	Say({"cannot open ", path, ": ", FileOpenError()});
	EndRun(1);
}
