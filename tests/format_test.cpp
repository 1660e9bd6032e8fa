/*
 * The console's own printf against the C library's, on the directives the
 * program uses and their neighbours.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "format.h"

namespace {

/* Through a sink with room to spare, which is written in place. */
std::string InPlace(const char *fmt, va_list &ap)
{
	static char room[8192];
	FormatSink sink = {room, room + sizeof room, [](FormatSink &k) {
				   ADD_FAILURE() << "spilled";
				   k.p = room;
			   }};
	size_t n = FormatV(sink, fmt, ap);
	EXPECT_EQ(n, static_cast<size_t>(sink.p - room)) << fmt;
	return std::string(room, static_cast<size_t>(sink.p - room));
}

std::string Ours(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	size_t n = FormatBuffer(buf, sizeof buf, fmt, ap);
	va_end(ap);
	EXPECT_EQ(n, std::string(buf).size()) << fmt;
	va_start(ap, fmt);
	EXPECT_EQ(InPlace(fmt, ap), buf) << fmt;
	va_end(ap);
	return buf;
}

/* The formats are the cases', some odd on purpose: unchecked here. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Theirs(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	return buf;
}
#pragma GCC diagnostic pop

#define SAME(...) EXPECT_EQ(Ours(__VA_ARGS__), Theirs(__VA_ARGS__))

TEST(Format, IntegersAsTheCLibraryPrintsThem)
{
	for (int v : {0, 1, 5, -5, 9, 10, 99, 100, -100, 341, 1996, 9999, 12345, 32767, -32768,
		      INT_MAX, INT_MIN}) {
		SAME("%d|%i|%2d|%2.2d|%4d|%-4d|", v, v, v, v, v, v);
		SAME("%05d|%-05d|%+d|% d|%.0d|%.3d|%8.3d|%-8.3d|", v, v, v, v, v, v, v, v);
		SAME("%u|%x|%X|%hd|%hhd|%hu|", v, v, v, v, v, v);
		SAME("%*d|%-*d|%.*d|%*d|", 6, v, 6, v, 4, v, -6, v);
		SAME("%d%2d%.2d%02d%1d%.1d%3d%4.3d%04d%.4d", v, v, v, v, v, v, v, v, v, v);
		SAME("%2d: %4d -- a run of more than sixteen bytes %d|%16d|%16.16d|%5.2d", v, v, v,
		     v, v, v);
	}
	SAME("%ld|%ld|%lld|%lld|%zu|%lu", LONG_MAX, LONG_MIN, LLONG_MAX, LLONG_MIN,
	     static_cast<size_t>(123), ULONG_MAX);
	SAME("%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", 24, 5, 1996, 9, 5, 2, 341, 12, 0);

	/* A format whose text changes at the same address is read again. */
	char fmt[64] = "%2d|%s|";
	SAME(fmt, 7, "x");
	std::strcpy(fmt, "%3d|%s|");
	SAME(fmt, 7, "x");
	std::strcpy(fmt, "%2d and then a good deal more text|%s|");
	SAME(fmt, 7, "x");
	std::strcpy(fmt, "%2d and then a good deal more text|%4s|");
	SAME(fmt, 7, "x");
}

TEST(Format, StringsCharactersAndPercent)
{
	for (const char *s : {"", "a", "Juan Garcia",
			      "a name that is rather longer than forty-two bytes in all"}) {
		SAME("%s|%-42.42s|%42s|%.3s|%-10s|%10.2s|", s, s, s, s, s, s);
		SAME("%*s|%.*s|", 12, s, 5, s);
	}
	SAME("%c|%3c|%-3c|%%|100%%", 'x', 'y', 'z');
	SAME("plain text, no directives");
	SAME("\x05%2d\x07%s\x04", 7, "codes pass");
}

TEST(Format, CutsToTheBufferAndCountsTheWhole)
{
	char buf[5];
	auto cut = [&](const char *fmt, ...) {
		va_list ap;
		va_start(ap, fmt);
		size_t n = FormatBuffer(buf, sizeof buf, fmt, ap);
		va_end(ap);
		return n;
	};
	EXPECT_EQ(cut("%s world", "hello"), 11u);
	EXPECT_STREQ(buf, "hell");
	EXPECT_EQ(cut("%-42.42s", "x"), 42u);
	EXPECT_STREQ(buf, "x   ");
}

/* A sink that takes three bytes at a time must give the same text. */
std::string Chunked(const char *fmt, ...)
{
	struct Small {
		FormatSink sink;
		char room[3];
		std::string got;
	} s;
	s.sink = {s.room, s.room + sizeof s.room, [](FormatSink &k) {
			  Small &me = reinterpret_cast<Small &>(k);
			  me.got.append(me.room, static_cast<size_t>(k.p - me.room));
			  k.p = me.room;
		  }};
	va_list ap;
	va_start(ap, fmt);
	FormatV(s.sink, fmt, ap);
	va_end(ap);
	s.got.append(s.room, static_cast<size_t>(s.sink.p - s.room));
	return s.got;
}

TEST(Format, SpillsWhenTheSinkIsFull)
{
	EXPECT_EQ(Chunked("%-42.42s|%08d|%s", "Juan", -42, "tail"),
		  Theirs("%-42.42s|%08d|%s", "Juan", -42, "tail"));
	/* Many strings staged whole, more than the stage holds. */
	std::string s(190, 'x');
	const char *p = s.c_str();
	EXPECT_EQ(Chunked("%01s%01s%01s%01s%01s%01s%01s", p, p, p, p, p, p, p),
		  s + s + s + s + s + s + s);
}

} // namespace
