/*
 * The host functions the plug-in calls, by number.  Strings and
 * arithmetic are the C library's (libc_services.h); output goes through
 * screen.cpp, keys through keys.h, files through files.cpp, texts
 * through texts.cpp.
 */
#include "functions.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "callline.h"
#include "files.h"
#include "format.h"
#include "host_table.h"
#include "keys.h"
#include "libc_services.h"
#include "screen.h"
#include "session.h"
#include "texts.h"
#include "waits.h"

namespace {

/* A plug-in's bad division ends nothing. */
int64_t Divide(int64_t a, HostDivisor divisor)
{
	int64_t b = static_cast<int64_t>(divisor);
	if (b == 0 || (b == -1 && a == INT64_MIN))
		return 0;
	return DivLong(a, b);
}

/*
 * A null pointer from the plug-in is nothing, as in every host function
 * that takes one.  The checks are here, not in the shared strings: the
 * console calls those in its listing loop, and never with null.
 */
int32_t ToInt(const char *s)
{
	return s ? TextToInt(s) : 0;
}

void Append(char *dst, const char *src)
{
	if (dst && src)
		TextAppend(dst, src);
}

size_t Length(const char *s)
{
	return s ? TextLength(s) : 0;
}

void Upper(char *s)
{
	if (s)
		TextUpper(s);
}

/*
 * The prefix made in the host's own buffer and copied in whole: the
 * plug-in reads it back at once, and a wide load of bytes stored a pair
 * at a time waits for those stores.
 */
size_t CopyPrefix(char *buf, size_t cap, const CallFields &f, PrefixMarks marks)
{
	char line[kPrefixMost + 1];
	size_t n = FormatPrefix(line, sizeof line, f, marks);
	if (n >= cap)
		return FormatPrefix(buf, cap, f, marks);
	std::memcpy(buf, line, n + 1);
	return n;
}

int Format(char *buf, size_t cap, const char *fmt, va_list ap)
{
	if (!buf || !fmt)
		return 0;
	va_list args;
	va_copy(args, ap);
	int n;
	PrefixMarks marks;
	/* The call line's prefix, which the plug-in formats for every call. */
	if (IsLinePrefix(fmt, marks))
		n = static_cast<int>(CopyPrefix(buf, cap, TakeFields(args), marks));
	else
		n = static_cast<int>(FormatBuffer(buf, cap, fmt, args));
	va_end(args);
	return n > 0 ? n : 0;
}

/* End of input is the caller hanging up: the session ends at once. */
int Key(int c)
{
	FilesForget();
	if (c < 0)
		EndSession(kHungUp);
	return c;
}

/* A prompt the caller cannot see waits for nothing (see PromptsUnseen). */
void WaitAnyKey()
{
	if (!PromptsUnseen())
		Key(ReadKey());
}

/* Unseen, a prompt is answered C, as a run with no keys goes on unpaged. */
char Choose(const char *set)
{
	if (!set)
		set = "";
	if (PromptsUnseen()) {
		for (const char *s = set; *s; s++)
			if (*s == 'C' || *s == 'c')
				return *s;
		return set[0];
	}
	return static_cast<char>(Key(ChooseFrom(set)));
}

void GetConfigured(const char *section, const char *key, char *buf, size_t cap)
{
	if (section && key && buf)
		GetText(section, key, buf, cap);
}

void NotProvided(int n)
{
	char line[64];
	std::snprintf(line, sizeof line, "host function %d is not provided", n);
	EndSession(kNotProvided, {line});
}

/* Function F as the plug-in calls it: each call tells the idle limit's
 * backstop that the plug-in is still at work. */
template <auto F> struct Noted;
template <typename R, typename... A, R (*F)(A...)> struct Noted<F> {
	static R Call(A... a)
	{
		NoteActivity();
		return F(a...);
	}
};

} // namespace

void FillTable(HostFunction table[kHostFunctions])
{
	HostServices s = {};
	s.mul = Noted<MulLong>::Call;
	s.div = Noted<Divide>::Call;
	s.open = Noted<HostOpen>::Call;
	s.seek = Noted<HostSeek>::Call;
	s.tell = Noted<HostTell>::Call;
	s.close = Noted<HostClose>::Call;
	s.putChar = Noted<ScreenPutChar>::Call;
	s.read = Noted<HostRead>::Call;
	s.print = Noted<ScreenPrint>::Call;
	s.format = Noted<Format>::Call;
	s.toInt = Noted<ToInt>::Call;
	s.append = Noted<Append>::Call;
	s.length = Noted<Length>::Call;
	s.upper = Noted<Upper>::Call;
	s.setColor = Noted<ScreenColor>::Call;
	s.waitKey = Noted<WaitAnyKey>::Call;
	s.chooseKey = Noted<Choose>::Call;
	s.getText = Noted<GetConfigured>::Call;
	FillHostTable<NotProvided>(table, s);
}
