/*
 * The host functions the plug-in calls, by number.  Arithmetic and
 * strings are the console's own services; output goes through screen.cpp,
 * keys through tty.cpp, files through files.cpp, texts through texts.cpp.
 */
#include "functions.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <utility>

#include "files.h"
#include "format.h"
#include "screen.h"
#include "services.h"
#include "texts.h"
#include "tty.h"

namespace {

/* A plug-in's bad division ends nothing. */
int64_t Divide(int64_t a, int64_t b)
{
	if (b == 0 || (b == -1 && a == INT64_MIN))
		return 0;
	return DivLong(a, b);
}

void PutOne(char c)
{
	ScreenPut(&c, 1);
}

int Format(char *buf, size_t cap, const char *fmt, va_list ap)
{
	if (!buf || !fmt)
		return 0;
	char none[1];
	va_list args;
	va_copy(args, ap);
	size_t n = cap ? FormatBuffer(buf, cap, fmt, args) : FormatBuffer(none, 1, fmt, args);
	va_end(args);
	return n < INT_MAX ? static_cast<int>(n) : INT_MAX;
}

/* End of input is the caller hanging up: the session ends at once. */
int Key(int c)
{
	FilesForget();
	if (c < 0)
		EndSession(kHungUp, true);
	return c;
}

void WaitAnyKey()
{
	Key(ReadKey());
}

char Choose(const char *set)
{
	return static_cast<char>(Key(ChooseFrom(set ? set : "")));
}

void GetConfigured(const char *section, const char *key, char *buf, size_t cap)
{
	if (section && key && buf)
		GetText(section, key, buf, cap);
}

[[noreturn]] void NotProvided(int n)
{
	char line[64];
	FormatText(line, sizeof line, "host function %d is not provided", n);
	Flush();
	Say({line});
	EndSession(kNotProvided, false);
}

template <int N> void Missing()
{
	NotProvided(N);
}

template <int... N>
void FillMissing(HostFunction table[], std::integer_sequence<int, N...>)
{
	((table[N] = Missing<N>), ...);
}

template <class Fn> HostFunction Entry(Fn *f)
{
	return reinterpret_cast<HostFunction>(f);
}

} // namespace

void FillTable(HostFunction table[kHostFunctions])
{
	FillMissing(table, std::make_integer_sequence<int, kHostFunctions>());
	table[kHostMul] = Entry<HostMulFn>(MulLong);
	table[kHostDiv] = Entry<HostDivFn>(Divide);
	table[kHostOpen] = Entry<HostOpenFn>(HostOpen);
	table[kHostSeek] = Entry<HostSeekFn>(HostSeek);
	table[kHostTell] = Entry<HostTellFn>(HostTell);
	table[kHostClose] = Entry<HostCloseFn>(HostClose);
	table[kHostPutChar] = Entry<HostPutCharFn>(PutOne);
	table[kHostRead] = Entry<HostReadFn>(HostRead);
	table[kHostPrint] = Entry<HostPrintFn>(ScreenPrint);
	table[kHostFormat] = Entry<HostFormatFn>(Format);
	table[kHostToInt] = Entry<HostToIntFn>(TextToInt);
	table[kHostAppend] = Entry<HostAppendFn>(TextAppend);
	table[kHostLength] = Entry<HostLengthFn>(TextLength);
	table[kHostUpper] = Entry<HostUpperFn>(TextUpper);
	table[kHostSetColor] = Entry<HostSetColorFn>(ScreenColor);
	table[kHostWaitKey] = Entry<HostWaitKeyFn>(WaitAnyKey);
	table[kHostChooseKey] = Entry<HostChooseKeyFn>(Choose);
	table[kHostGetText] = Entry<HostGetTextFn>(GetConfigured);
}

void EndSession(int status, bool quietly)
{
	ScreenEnd(quietly);
	FilesCloseAll();
	TtyExit(status);
}
