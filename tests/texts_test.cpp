/*
 * The stand-in host's texts file: files that must read, with the texts
 * they must give; files that must be refused, with the line and the
 * reason; and the files that are not there or are not files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture.h"
#include "texts.h"

namespace {

// No text expected below contains this byte, so a buffer filled with it shows where something else
// was written.
const char kGuard = '\x7f';

/* Texts files written into a fresh temporary directory (fixture.h), removed after. */
class TextsTest : public ::testing::Test {
protected:
	TempDir dir;
	// Numbers the files of one test, zelga0.ini, zelga1.ini and so on, so a later Write does not
	// replace a file that the test reads again.
	int files = 0;

	std::string Write(const std::string &content)
	{
		return dir.Write("zelga" + std::to_string(files++) + ".ini", content);
	}
};

/* The text as GetText gives it into cap bytes, checking that it wrote
 * nothing past them. */
std::string Get(const char *section, const char *key, size_t cap)
{
	// Must be at least as large as the largest cap in the tables, 2048; at that cap the check
	// below has no bytes left to look at.
	char buf[2048];
	std::memset(buf, kGuard, sizeof buf);
	GetText(section, key, buf, cap);
	for (size_t i = cap; i < sizeof buf; i++)
		if (buf[i] != kGuard) {
			ADD_FAILURE() << "GetText wrote byte " << i << " with cap " << cap;
			// One report is enough; an overrun could otherwise fail up to 2048 times.
			break;
		}
	// With no room even for a NUL, buf holds only guard bytes and cannot be read as a string. The
	// lookups with cap 0 expect this marker.
	if (cap == 0)
		return "(nothing)";
	// Looked for within cap only: without a NUL there, turning buf into a string would run on into
	// the guard bytes and past the array.
	if (std::memchr(buf, '\0', cap) == nullptr)
		return "(no NUL within cap)";
	return buf;
}

std::string Repeat(const std::string &s, int n)
{
	std::string r;
	for (int i = 0; i < n; i++)
		r += s;
	return r;
}

/* Keys K0.. K(n-1), one a line, starting with the key numbered from. */
std::string Keys(int from, int n)
{
	std::string r;
	// Keys(200, 56) gives K200=v200 to K255=v255, which continues Keys(0, 200) without repeating a
	// name.
	for (int i = from; i < from + n; i++)
		r += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
	return r;
}

// One question to Get and its answer. The names are borrowed pointers, so the strings behind them
// must live as long as the table.
struct Lookup {
	const char *section;
	const char *key;
	// Counts the NUL: "Mas de diez" has 11 characters and needs 12.
	size_t cap;
	std::string want;
};

struct GoodCase {
	const char *what;
	std::string file;
	std::vector<Lookup> lookups;
};

// The longest text that is read; kBad adds one character and expects a refusal.
const std::string k1023(1023, 'a');
// Names may have 31 characters; 32 are refused in kBad. These strings must stay above kGood, which
// is initialised after them in file order and keeps their c_str() pointers.
const std::string kLongSection(31, 's');
const std::string kLongKey(31, 'k');

// The limits are met exactly here and passed by one in kBad. A text is measured after its escapes
// are decoded: 1023 times \t takes 2046 bytes in the file but gives 1023 tabs. A line is measured
// without its LF or CR LF: the semicolon and 4094 letters make 4095. In the last case 200 + 56
// keys fill all 256 places, and K0 under [a] replaces K0 of [A] instead of needing a 257th.
const GoodCase kGood[] = {
	{"quoted values keep their spaces, plain ones lose the outer blanks",
	 "[ZELGA]\n"
	 "MSG1=\"  dos espacios  \"\n"
	 "MSG2 =\t \"\\n Total llamadas =\"   ; the summary\n"
	 "MSG4 = \t Pulsa una tecla  \t\n"
	 "MSG5=Mas ; o # no es comentario\n"
	 "MSG6=\"\"#empty\n"
	 "MSG7=\n"
	 "MSG8=\"a\\\"b\"\n",
	 {{"ZELGA", "MSG1", 90, "  dos espacios  "},
	  {"ZELGA", "MSG2", 90, "\n Total llamadas ="},
	  {"ZELGA", "MSG4", 90, "Pulsa una tecla"},
	  {"ZELGA", "MSG5", 90, "Mas ; o # no es comentario"},
	  {"ZELGA", "MSG6", 10, ""},
	  {"ZELGA", "MSG7", 10, ""},
	  {"ZELGA", "MSG8", 10, "a\"b"}}},
	{"escapes in plain and quoted values",
	 "[S]\n"
	 "A=x\\ty\\nz\\\\w\\\"\n"
	 "B=\"\\x41\\x7e\\x7E\\xff\\x01\"\n"
	 "C=\\\"not quoted\\\"  \n",
	 {{"S", "A", 90, "x\ty\nz\\w\""},
	  {"S", "B", 90, "A~~\xff\x01"},
	  {"S", "C", 90, "\"not quoted\""}}},
	{"CRLF lines, a CR inside a value kept, last line without LF",
	 "\r\n; comment\r\n[S]\r\nA=one\r\nB=\"two \"\r\nC=a\rb\r\nD=last",
	 {{"S", "A", 90, "one"},
	  {"S", "B", 90, "two "},
	  {"S", "C", 90, "a\rb"},
	  {"S", "D", 90, "last"}}},
	{"a UTF-8 byte-order mark before the first line is passed over",
	 "\xef\xbb\xbf[S]\nK=\xc3\xb1\n",
	 {{"S", "K", 90, "\xc3\xb1"}}},
	{"comments and blank lines anywhere, # and ; after blanks",
	 "# top\n  \t\n\t; indented\n[ S ]  \n  # K=no\nK=yes\n ;K=no\n",
	 {{"S", "K", 90, "yes"}}},
	{"sections and keys match in any case; the later key counts",
	 "[Zelga]\nmsg1=first\n[OTHER]\nMsg1=other\n[zelga]\nMSG1=second\n",
	 {{"ZELGA", "MSG1", 90, "second"},
	  {"zElGa", "msg1", 90, "second"},
	  {"other", "MSG1", 90, "other"},
	  {"ZELGA", "MSG2", 90, ""},
	  {"NONE", "MSG1", 90, ""}}},
	{"inner spaces of names are part of them",
	 "[MY SECTION]\nMY KEY = v\n",
	 {{"MY SECTION", "MY KEY", 90, "v"},
	  {"MYSECTION", "MYKEY", 90, ""}}},
	{"a text cut to the capacity, NUL at cap-1",
	 "[ZELGA]\nMSG5=\"Mas de diez\"\n",
	 {{"ZELGA", "MSG5", 10, "Mas de di"},
	  {"ZELGA", "MSG5", 11, "Mas de die"},
	  {"ZELGA", "MSG5", 12, "Mas de diez"},
	  {"ZELGA", "MSG5", 1, ""},
	  {"ZELGA", "MSG5", 0, "(nothing)"},
	  {"ZELGA", "NONE", 0, "(nothing)"}}},
	{"texts, names and lines at their limits",
	 "[" + kLongSection + "]\n" +
	 kLongKey + "=" + k1023 + "\n" +
	 "T=" + Repeat("\\t", 1023) + "\n" +
	 ";" + std::string(4094, 'c') + "\n" +
	 ";" + std::string(4094, 'c') + "\r\n" +
	 "E=end",
	 {{kLongSection.c_str(), kLongKey.c_str(), 2048, k1023},
	  {kLongSection.c_str(), "T", 2048, std::string(1023, '\t')},
	  {kLongSection.c_str(), "E", 90, "end"}}},
	{"256 texts across sections; a key set again is no new text",
	 "[A]\n" + Keys(0, 200) + "[B]\n" + Keys(200, 56) + "[a]\nK0=again\n",
	 {{"A", "K0", 90, "again"},
	  {"A", "K199", 90, "v199"},
	  {"B", "K255", 90, "v255"},
	  {"A", "K255", 90, ""}}},
};

TEST_F(TextsTest, GoodFiles)
{
	/* Read from a file, and from the same bytes in memory as a program's
	 * built-in texts are. */
	for (bool inMemory : {false, true})
		for (const GoodCase &c : kGood) {
			// All cases fail at the same source lines, so the trace is what names the case and the
			// way it was read.
			SCOPED_TRACE(std::string(c.what) + (inMemory ? ", in memory" : ""));
			char err[256] = "untouched";
			// An assertion, not an expectation: after a failed read the lookups would be answered
			// from the texts of an earlier case.
			ASSERT_EQ(inMemory ? ReadTextsFrom("built-in", c.file.data(), c.file.size(), err,
							  sizeof err)
					   : ReadTexts(Write(c.file).c_str(), false, err, sizeof err),
				  kTextsRead)
				<< err;
			for (const Lookup &l : c.lookups)
				EXPECT_EQ(Get(l.section, l.key, l.cap), l.want)
					<< "[" << l.section << "] " << l.key << " cap " << l.cap;
		}
}

struct BadCase {
	std::string file;
	// Counted from 1, with blank and comment lines included.
	int line;
	// Only a part of the message, so the rest of its wording is free to change.
	const char *reason;
};

const BadCase kBad[] = {
	{"MSG1=x\n", 1, "key outside a section"},
	{"; comment\n\n  MSG1 = x\n[ZELGA]\n", 3, "key outside a section"},
	{"[S]\nK=\"open\n", 2, "missing closing quote"},
	{"[S]\nK=\"escaped\\\"\n", 2, "missing closing quote"},
	{"[S]\r\nA=1\r\nK=\"open\r\n", 3, "missing closing quote"},
	{"[S]\nK=\"a\" b\n", 2, "after the closing quote"},
	{"[S]\n = v\n", 2, "empty key"},
	{"[S]\nK\n", 2, "KEY=VALUE"},
	{"[S\n", 1, "missing ]"},
	{"[S] x\n", 1, "after the ]"},
	{"[S]]\n", 1, "after the ]"},
	{"[ \t]\n", 1, "empty section name"},
	{"[" + std::string(32, 's') + "]\n", 1, "name too long"},
	{"[S]\n" + std::string(32, 'k') + "=v\n", 2, "name too long"},
	{"[S]\nK=a\\qb\n", 2, "unknown escape"},
	{"[S]\nK=a\\ \n", 2, "backslash"},
	{"[S]\nK=\"a\\", 2, "backslash"},
	{"[S]\nK=\\x4\n", 2, "two hex digits"},
	{"[S]\nK=\"\\x4g\"\n", 2, "two hex digits"},
	{"[S]\nK=\\x\n", 2, "two hex digits"},
	{"[S]\nK=a\\x00b\n", 2, "NUL"},
	{std::string("[S]\nK=a\0b\n", 10), 2, "NUL"},
	{std::string("[S]\n;\0\n", 7), 2, "NUL"},
	{"[S]\nK=" + k1023 + "b\n", 2, "text too long"},
	{"[S]\nK=\"" + Repeat("\\n", 1024) + "\"\n", 2, "text too long"},
	{"[S]\n;" + std::string(4095, 'c') + "\n", 2, "line too long"},
	{"[S]\n;" + std::string(4095, 'c') + "\r\n", 2, "line too long"},
	{"[S]\n;" + std::string(5000, 'c'), 2, "line too long"},
	{"[A]\n" + Keys(0, 200) + "[B]\n" + Keys(200, 57), 259, "too many texts"},
};

TEST_F(TextsTest, BadFiles)
{
	for (bool inMemory : {false, true})
		for (const BadCase &c : kBad) {
			// For bytes in memory the name passed in takes the place of the path at the start of
			// the message.
			std::string path = inMemory ? "built-in" : Write(c.file);
			SCOPED_TRACE(std::string(c.reason) + (inMemory ? ", in memory" : ""));
			char err[256] = "untouched";
			ASSERT_EQ(inMemory ? ReadTextsFrom(path.c_str(), c.file.data(), c.file.size(), err,
							  sizeof err)
					   : ReadTexts(path.c_str(), true, err, sizeof err),
				  kTextsMalformed);
			std::string want = path + ":" + std::to_string(c.line) + ": ";
			EXPECT_EQ(std::string(err).substr(0, want.size()), want) << err;
			EXPECT_NE(std::strstr(err, c.reason), nullptr) << err;
			EXPECT_EQ(std::strchr(err, '\n'), nullptr) << err;
		}
}

// A read replaces the whole set of texts or none of it.
TEST_F(TextsTest, FailedReadKeepsTheTextsBefore)
{
	char err[256];
	ASSERT_EQ(ReadTexts(Write("[S]\nK=kept\n").c_str(), false, err, sizeof err), kTextsRead);
	// K=new is well formed and comes before the bad line, yet it must not show: the old value
	// stays until the whole file has been accepted.
	EXPECT_EQ(ReadTexts(Write("[S]\nK=new\nL=\"bad\n").c_str(), false, err, sizeof err),
		  kTextsMalformed);
	EXPECT_EQ(ReadTexts(dir.path.c_str(), true, err, sizeof err), kTextsUnreadable);
	EXPECT_EQ(Get("S", "K", 90), "kept");
	EXPECT_EQ(Get("S", "L", 90), "");

	// A good read does not merge: the section S of the earlier file is gone afterwards.
	ASSERT_EQ(ReadTexts(Write("[T]\nK=other\n").c_str(), false, err, sizeof err), kTextsRead);
	EXPECT_EQ(Get("S", "K", 90), "");
	EXPECT_EQ(Get("T", "K", 90), "other");
}

// The flag decides what absence means. When false, a missing file is an error and the earlier
// texts stay; when true, it is a result of its own and the earlier texts are dropped.
TEST_F(TextsTest, MissingFile)
{
	char err[256];
	const std::string first = Write("[S]\nK=v\n");
	ASSERT_EQ(ReadTexts(first.c_str(), false, err, sizeof err), kTextsRead);
	std::string missing = dir.path + "/none.ini";

	// Makes sure that the message compared below comes from this call.
	std::strcpy(err, "untouched");
	EXPECT_EQ(ReadTexts(missing.c_str(), false, err, sizeof err), kTextsUnreadable);
	EXPECT_EQ(std::string(err), "cannot read " + missing + ": " + std::strerror(ENOENT));
	EXPECT_EQ(Get("S", "K", 90), "v");

	EXPECT_EQ(ReadTexts(missing.c_str(), true, err, sizeof err), kTextsMissing);
	EXPECT_EQ(Get("S", "K", 90), "");
	// Get answers "" both for an absent key and for one set to nothing, so absence is asked for
	// separately.
	EXPECT_FALSE(HasText("S", "K"));

	/* A file where a directory of the path should be: nothing is there. */
	ASSERT_EQ(ReadTexts(first.c_str(), false, err, sizeof err), kTextsRead);
	std::string underFile = first + "/zelga/zelga.ini";
	EXPECT_EQ(ReadTexts(underFile.c_str(), true, err, sizeof err), kTextsMissing);
	// K was read in again just above, so this shows that the call before it cleared the texts.
	EXPECT_FALSE(HasText("S", "K"));
	EXPECT_EQ(ReadTexts(underFile.c_str(), false, err, sizeof err), kTextsUnreadable);
	EXPECT_EQ(std::string(err), "cannot read " + underFile + ": " + std::strerror(ENOTDIR));
}

TEST_F(TextsTest, DirectoryIsNoTextsFile)
{
	std::string sub = dir.path + "/zelga.ini";
	ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
	// The flag excuses only a path where nothing is; a directory is there, so both values give the
	// same error.
	for (bool mayBeMissing : {false, true}) {
		char err[256] = "untouched";
		EXPECT_EQ(ReadTexts(sub.c_str(), mayBeMissing, err, sizeof err), kTextsUnreadable);
		EXPECT_EQ(std::string(err), "cannot read " + sub + ": " + std::strerror(EISDIR));
	}
}

TEST_F(TextsTest, ErrorCutToItsCapacity)
{
	std::string path = Write("K=v\n");
	std::string full = path + ":1: key outside a section";
	char err[64];
	std::memset(err, kGuard, sizeof err);
	// The capacity passed is 12 of the 64 bytes, which leaves room for 11 characters and the NUL.
	EXPECT_EQ(ReadTexts(path.c_str(), false, err, 12), kTextsMalformed);
	EXPECT_EQ(std::string(err), full.substr(0, 11));
	// Byte 11 holds the NUL, so 12 is the first that must be untouched.
	for (size_t i = 12; i < sizeof err; i++)
		EXPECT_EQ(err[i], kGuard) << "byte " << i;
}

} // namespace
