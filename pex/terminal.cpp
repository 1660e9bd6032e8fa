/*
 * The plug-in's terminal is the host: output, colour and keys go through
 * its functions, and the page is the caller's screen, whose length the
 * host may change between two lines.
 */
#include <cstdarg>

#include "dialogue.h"
#include "host.h"
#include "edition.h"
#include "terminal.h"
#include "zelga.h"

void PutText(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	Host<HostPrintFn>(kHostPrint)(fmt, ap);
	va_end(ap);
}

void PutChar(char c)
{
	Host<HostPutCharFn>(kHostPutChar)(c);
}

/* The host sees the line call by call, as its own programs print one. */
void PutCallLine(const Historia &h)
{
	PutLineInParts(h);
}

void ClearScreen()
{
	PutText("\f");
}

void SetColor(unsigned char color)
{
	Host<HostSetColorFn>(kHostSetColor)(color);
}

void WaitKey()
{
	Host<HostWaitKeyFn>(kHostWaitKey)();
}

char ChooseKey(const char *set)
{
	return Host<HostChooseKeyFn>(kHostChooseKey)(set);
}

/* The open history file is closed as the run unwinds. */
void EndRun(ExitStatus)
{
	throw EndOfRun();
}

/*
 * The caller's screen less two: the prompt line counts as the first line
 * of the next page and the cursor waits on the row below it.  A length
 * of 0 means no paging.
 */
uint16_t PageLimit()
{
	const unsigned char *record =
		gHostData ? static_cast<const unsigned char *>(gHostData[0]) : nullptr;
	if (!record)
		return 0xFFFF;
	unsigned lines = record[kScreenLengthAt] | record[kScreenLengthAt + 1] << 8;
	if (lines == 0)
		return 0xFFFF;
	return static_cast<uint16_t>(lines > 2 ? lines - 2 : 0);
}

/* The host tells no width: a caller's line is taken as one row. */
uint16_t LineRows(size_t)
{
	return 1;
}

/* An unknown option is no error the caller could mend. */
void IgnoredOption(const char *) {}

/* The caller sees the total; the rest is the sysop's business. */
void ListingEnded(const char *) {}

/* The caller is told, but not where the sysop keeps the file. */
void CannotOpen(const char *)
{
	PutText("%s", "\f\n\n\n  The call history cannot be shown.");
	enter();
	WaitKey();
	EndRun(kExitFailed);
}
