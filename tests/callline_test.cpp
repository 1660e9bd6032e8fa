/*
 * The call-line formatter against the C library's printf of the same
 * formats, and formatting through a buffer that held a longer format
 * before.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "callline.h"
#include "edition.h"
#include "format.h"
#include "services.h"

namespace {

/* The prefix's fields as the tests hold them: in kLinePrefix's order. */
const int kFields = 9;

CallFields Of(const int f[kFields])
{
	return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
}

const int kValues[] = {-32768, -32767, -10000, -9999, -1000, -999, -100, -99, -10, -9, -1,
		       0, 1, 9, 10, 11, 99, 100, 999, 1000, 1999, 2026, 9999, 10000, 32767};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Theirs(size_t cap, const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(buf, cap, fmt, ap);
	va_end(ap);
	return std::string(buf, cap ? std::strlen(buf) : 0);
}
#pragma GCC diagnostic pop

std::string TheirPrefix(const int f[kFields], size_t cap = 256)
{
	return Theirs(cap, kLinePrefix, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

std::string OurPrefix(const int f[kFields], size_t cap = 256, size_t *len = nullptr)
{
	char buf[256];
	std::memset(buf, 'x', sizeof buf);
	size_t n = FormatPrefix(buf, cap, Of(f));
	if (len)
		*len = n;
	return std::string(buf, cap ? std::strlen(buf) : 0);
}

std::string Dump(const int f[kFields])
{
	std::string s;
	for (int i = 0; i < kFields; i++)
		s += std::to_string(f[i]) + " ";
	return s;
}

TEST(CallLine, EachFieldAtEveryEdgeAsPrintfHasIt)
{
	for (int at = 0; at < kFields; at++)
		for (int v : kValues) {
			int f[kFields] = {3, 12, 2026, 9, 5, 2, 341, 12, 0};
			f[at] = v;
			size_t n;
			std::string ours = OurPrefix(f, 256, &n);
			EXPECT_EQ(ours, TheirPrefix(f)) << Dump(f);
			EXPECT_EQ(n, ours.size()) << Dump(f);
		}
}

TEST(CallLine, AllFieldsWidestAndMixed)
{
	unsigned seed = 12345;
	for (int round = 0; round < 20000; round++) {
		int f[kFields];
		for (int &x : f) {
			seed = seed * 1103515245 + 12345;
			x = kValues[(seed >> 16) % (sizeof kValues / sizeof kValues[0])];
		}
		ASSERT_EQ(OurPrefix(f), TheirPrefix(f)) << Dump(f);
	}
	int widest[kFields];
	for (int &x : widest)
		x = -32768;
	EXPECT_EQ(OurPrefix(widest), TheirPrefix(widest));
	EXPECT_LT(TheirPrefix(widest).size(), static_cast<size_t>(kPrefixMost));
}

TEST(CallLine, CutToTheBufferAsSnprintfCutsIt)
{
	int f[kFields] = {-32768, 12, 2026, 9, 5, 2, 341, 12, 0};
	std::string whole = TheirPrefix(f);
	for (size_t cap : {size_t{0}, size_t{1}, size_t{2}, size_t{10}, whole.size(),
			   whole.size() + 1, size_t{kPrefixMost}, size_t{kPrefixMost + 1}}) {
		size_t n;
		EXPECT_EQ(OurPrefix(f, cap, &n), TheirPrefix(f, cap)) << "cap " << cap;
		EXPECT_EQ(n, whole.size()) << "cap " << cap;
	}
}

/* Through FormatText, as the listing calls it, picked by the constant. */
TEST(CallLine, FormatTextPicksItForTheLinePrefixOnly)
{
	char buf[80];
	size_t n = FormatText(buf, sizeof buf, kLinePrefix, 3, 12, 2026, 9, 5, 2, 341, 12, -7);
	EXPECT_EQ(std::string(buf, n), " 3/12/2026  9:05 2:341/12.-7 ");
	/* The same text elsewhere is an ordinary format. */
	char copy[64];
	std::strcpy(copy, kLinePrefix);
	n = FormatText(buf, sizeof buf, copy, 3, 12, 2026, 9, 5, 2, 341, 12, -7);
	EXPECT_EQ(std::string(buf, n), " 3/12/2026  9:05 2:341/12.-7 ");
}

/* pexhost knows the plug-in's formats by their text, color codes and all. */
TEST(CallLine, FormatsKnownByTheirText)
{
	const char plugin[] = "\x05%2d/%2.2d/%4d \x07%2d:%2.2d \x06%d:%d/%d.%d ";
	struct {
		const char *fmt;
		bool prefix;
	} const cases[] = {
		{kLinePrefix, true},
		{plugin, true},
		{"\x01%2d/%2.2d/%4d %2d:%2.2d \x1f%d:%d/%d.%d ", true},
		{"%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d", false},
		{"%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d  ", false},
		{"\x05\x05%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", false},
		{"x%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", false},
		{" %2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", false},
		{"%2d/%2.2d/%4d ", false},
		{"%s", false},
		{"", false},
	};
	int f[kFields] = {-5, 7, 996, 23, 59, 2, 341, -12, 30000};
	for (const auto &c : cases) {
		PrefixMarks m;
		ASSERT_EQ(IsPrefixFormat(c.fmt, m), c.prefix) << c.fmt;
		if (!c.prefix)
			continue;
		char buf[128];
		size_t n = FormatPrefix(buf, sizeof buf, Of(f), m);
		EXPECT_EQ(std::string(buf, n), Theirs(256, c.fmt, f[0], f[1], f[2], f[3], f[4], f[5],
						      f[6], f[7], f[8]))
			<< c.fmt;
		int usual[kFields] = {3, 12, 2026, 9, 5, 2, 341, 12, 0};
		n = FormatPrefix(buf, sizeof buf, Of(usual), m);
		EXPECT_EQ(std::string(buf, n), Theirs(256, c.fmt, 3, 12, 2026, 9, 5, 2, 341, 12, 0))
			<< c.fmt;
	}
	char mark;
	EXPECT_TRUE(IsNameFormat(kNameFormat, mark));
	EXPECT_EQ(mark, 0);
	EXPECT_TRUE(IsNameFormat("\x04%-42.42s\n", mark));
	EXPECT_EQ(mark, 4);
	for (const char *no : {"%-42.42s", "%-42.42s\n\n", "%-41.42s\n", "%s", ""})
		EXPECT_FALSE(IsNameFormat(no, mark)) << no;
}

TEST(CallLine, NameOfEveryLengthAndByteAsPrintfHasIt)
{
	for (size_t len = 0; len <= 80; len++)
		for (int b = 1; b < 256; b += (len == 42 ? 1 : 37)) {
			char name[81];
			for (size_t i = 0; i < len; i++)
				name[i] = static_cast<char>((b + i) % 255 + 1);
			name[len] = 0;
			char ours[kNameLength + 1];
			std::memset(ours, 'x', sizeof ours);
			FormatName(ours, name);
			EXPECT_EQ(std::string(ours, kNameLength), Theirs(256, kNameFormat, name))
				<< "length " << len << " byte " << b;
			EXPECT_EQ(ours[kNameLength], 'x') << "wrote past the line, length " << len;
		}
}

/* Two pages; the second made unreadable on asking, so a read past the first faults. */
struct TwoPages {
	long page = sysconf(_SC_PAGESIZE);
	char *at = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
					    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	~TwoPages() { munmap(at, 2 * page); }
	/* Where the readable memory ends. */
	char *Boundary() { return at + page; }
	void GuardSecond() { ASSERT_EQ(mprotect(at + page, page, PROT_NONE), 0); }
};

/* A name ending just before an unreadable page is read no further. */
TEST(CallLine, NameAtTheEndOfReadableMemory)
{
	TwoPages pages;
	ASSERT_NE(pages.at, MAP_FAILED);
	pages.GuardSecond();
	for (size_t len : {0, 1, 5, 41}) {
		char *name = pages.Boundary() - len - 1;
		std::memset(name, 'n', len);
		name[len] = 0;
		char line[kNameLength];
		FormatName(line, name);
		EXPECT_EQ(std::string(line, kNameLength), Theirs(256, kNameFormat, name));
	}
}

/*
 * The console's whole line of f and name, as printf makes it: the name
 * cleaned as the listing cleans it (a byte below 0x20 as a signed char
 * is a blank), the prefix padded to 35 bytes.
 */
std::string TheirLine(const int f[kFields], const unsigned char name[80])
{
	char cleaned[81] = {0};
	for (size_t i = 0; i < 80 && name[i]; i++)
		cleaned[i] = static_cast<signed char>(name[i]) < 0x20 ? ' ' : static_cast<char>(name[i]);
	return Theirs(256, "%-35s", TheirPrefix(f).c_str()) + Theirs(256, kNameFormat, cleaned);
}

/* What the line is made of in one pass: a mailer's values. */
bool MailersValues(const int f[kFields])
{
	for (int i = 0; i < kFields; i++) {
		int most = i == 2 ? 9999 : i < 5 ? 63 : 999;
		int least = i == 2 ? 1000 : 0;
		if (f[i] < least || f[i] > most)
			return false;
	}
	return true;
}

/*
 * FormatCallLine of f and name into a room of x's: the line, or "" for
 * null; past the room nothing may be written.
 */
std::string OurLine(const int f[kFields], const unsigned char *name)
{
	char room[kCallLineRoom + 16];
	std::memset(room, 'x', sizeof room);
	char *end = FormatCallLine(room, Of(f), name);
	for (size_t i = kCallLineRoom; i < sizeof room; i++)
		EXPECT_EQ(room[i], 'x') << "wrote past the room at " << i << ": " << Dump(f);
	if (!end)
		return "";
	EXPECT_EQ(static_cast<size_t>(end - room), size_t{kCallLineLength}) << Dump(f);
	return std::string(room, static_cast<size_t>(end - room));
}

/* Every field at every edge, and mixed: the line printf makes, or null
 * (step by step, then) exactly where a value is not a mailer's. */
TEST(CallLine, WholeLineOfEveryValueAsPrintfHasIt)
{
	const int kMore[] = {31, 59, 63, 64, 98, 998, 999, 1001, 9998, 100, 101};
	unsigned char name[80] = "Juan Garcia";
	auto check = [&](const int f[kFields]) {
		std::string ours = OurLine(f, name);
		ASSERT_EQ(!ours.empty(), MailersValues(f)) << Dump(f);
		if (!ours.empty()) {
			ASSERT_EQ(ours, TheirLine(f, name)) << Dump(f);
		}
	};
	for (int at = 0; at < kFields; at++) {
		for (int v : kValues) {
			int f[kFields] = {3, 12, 2026, 9, 5, 2, 341, 12, 0};
			f[at] = v;
			check(f);
		}
		for (int v : kMore) {
			int f[kFields] = {3, 12, 2026, 9, 5, 2, 341, 12, 0};
			f[at] = v;
			check(f);
		}
	}
	/* Mixed from the values a mailer writes and their neighbours. */
	const int kNear[] = {0, 1, 9, 10, 11, 59, 63, 64, 99, 100, 999, 1000, 2026, 9999, 10000, -1};
	unsigned seed = 777;
	for (int round = 0; round < 20000; round++) {
		int f[kFields];
		for (int &x : f) {
			seed = seed * 1103515245 + 12345;
			x = kNear[(seed >> 16) % (sizeof kNear / sizeof kNear[0])];
		}
		check(f);
	}
}

/*
 * Names of every byte at the places the 16-byte steps meet and the field
 * ends (the first byte, the 42nd, the 43rd that is never shown), their
 * NUL anywhere in the 48 bytes read or nowhere, what follows it never
 * shown; each read with only kNameRead bytes readable.
 */
TEST(CallLine, WholeLineOfEveryNameAsPrintfHasIt)
{
	TwoPages pages;
	ASSERT_NE(pages.at, MAP_FAILED);
	pages.GuardSecond();
	const int f[kFields] = {24, 5, 1996, 9, 5, 2, 341, 12, 0};
	/* In a record the field goes on past the bytes read; here it stops there. */
	unsigned char *name = reinterpret_cast<unsigned char *>(pages.Boundary()) - kNameRead;
	unsigned char full[80];
	for (size_t at : {0, 1, 2, 15, 16, 17, 31, 32, 40, 41, 42, 43, 47})
		for (int b = 0; b < 256; b++)
			for (int nul : {-1, 0, 5, 16, 41, 42, 47}) {
				for (size_t i = 0; i < 80; i++)
					full[i] = static_cast<unsigned char>('a' + i % 26);
				full[at] = static_cast<unsigned char>(b);
				if (nul >= 0) {
					full[nul] = 0;
					for (size_t i = static_cast<size_t>(nul) + 1; i < 80; i++)
						full[i] = static_cast<unsigned char>('A' + i % 26);
				}
				std::memcpy(name, full, kNameRead);
				/* The oracle sees the bytes read; a name that runs on past
				 * them is cut at 42 either way. */
				unsigned char seen[80];
				std::memcpy(seen, full, sizeof seen);
				seen[kNameRead] = 0;
				ASSERT_EQ(OurLine(f, name), TheirLine(f, seen))
					<< "byte " << b << " at " << at << ", NUL at " << nul;
			}
}

std::string captured;
void Capture(const char *s, size_t n)
{
	captured.append(s, n);
}

size_t Through(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	size_t n = FormatThrough(Capture, fmt, ap);
	va_end(ap);
	return n;
}

/*
 * A format written where a longer one was formatted before, 10 bytes
 * before a page that has become unreadable since: nothing of the old
 * text, and nothing past the new text's end, is read.
 */
TEST(GeneralFormat, ShorterFormatWhereALongerOneWas)
{
	TwoPages pages;
	ASSERT_NE(pages.at, MAP_FAILED);
	const char longer[] = "%d calls from %s, the last at %d:%02d.";
	char *at = pages.Boundary() - 10;
	std::memcpy(at, longer, sizeof longer);
	char buf[128];
	FormatText(buf, sizeof buf, at, 7, "2:341/12", 9, 5);
	EXPECT_STREQ(buf, "7 calls from 2:341/12, the last at 9:05.");
	captured.clear();
	Through(at, 7, "2:341/12", 9, 5);
	EXPECT_EQ(captured, buf);

	std::memcpy(at, "%d|", 4);
	pages.GuardSecond();
	FormatText(buf, sizeof buf, at, 7);
	EXPECT_STREQ(buf, "7|");
	captured.clear();
	EXPECT_EQ(Through(at, 7), 2u);
	EXPECT_EQ(captured, "7|");
}

/* A text longer than the stage is handed on whole. */
TEST(GeneralFormat, LongTextsWhole)
{
	std::string big(5000, 'b');
	captured.clear();
	EXPECT_EQ(Through("<%s>", big.c_str()), big.size() + 2);
	EXPECT_EQ(captured, "<" + big + ">");
}

} // namespace
