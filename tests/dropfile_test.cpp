/*
 * The door's drop file: a table of files in each layout and with each
 * quirk BBS packages are known for, with the fields they must give and
 * the lines they must warn about (each read both from text and from a
 * file); a table of files that must be refused, with the line and the
 * reason; the files that cannot be read; the caller's password in
 * DOOR.SYS kept out of everything; and messages kept to their room.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "case_names.h"
#include "dropfile.h"
#include "fixture.h"

namespace {

using named_cases::operator<<;

/* Line numbers (from 1) and what to put there instead. */
using Edits = std::vector<std::pair<int, std::string>>;

/* The first keep lines of base, edited, each ended by eol. */
std::string Make(const std::vector<std::string> &base, const Edits &edits = {},
		 size_t keep = 1000, const std::string &eol = "\n")
{
	// A copy is edited, so the shared layouts stay the same for the other cases.
	std::vector<std::string> lines = base;
	// Edits are applied before the cut to keep lines, so one that lies past keep has no effect. A
	// line number beyond the base makes at throw, which exposes a mistyped case.
	for (const auto &e : edits)
		lines.at(static_cast<size_t>(e.first - 1)) = e.second;
	std::string text;
	// The last line gets its end too. Cases that need an unfinished last line or a DOS end of file
	// add it to the result by hand.
	for (size_t i = 0; i < lines.size() && i < keep; i++)
		text += lines[i] + eol;
	return text;
}

// Searched for byte by byte in messages and results, so it must not occur in the other lines of
// the layouts.
const char kPassword[] = "Pw14zq";

/* Telnet on socket 7, node 3, 45 minutes, ANSI. */
const std::vector<std::string> kDoor32Lines = {
	"2", "7", "38400", "Mystic BBS 1.12 A48", "42", "Juan Garcia", "Juanito", "20", "45", "1", "3",
};

/* COM1, node 2, 1800 seconds (30 minutes), GR, 24 lines; 52 lines, the alias on 36. */
const std::vector<std::string> kDoorSysLines = {
	"COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "Ana Lopez",
	"Madrid, Spain", "555-1234", "555-5678", kPassword, "30", "12", "01/02/24", "1800", "30", "GR",
	"24", "Y", "1,2,3", "1", "12/31/99", "42", "Z", "0", "0", "0",
	"9999", "01/01/70", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sysop", "Anita", "Y", "N", "Y", "7",
	"0", "01/02/24", "10:30", "10:00", "32768", "0", "0", "0", "Nothing", "0",
	"0", "0",
};

/* WWIV: 80 by 25, ANSI, an hour. */
const std::vector<std::string> kChainLines = {
	"42", "JUANITO", "Juan Garcia", "", "30", "M", "0.000", "01/02/24", "80", "25",
	"20", "0", "0", "1", "1", "3600.000", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "050124.LOG",
	"38400", "1", "WWIV BBS", "Sysop", "0", "0", "0", "0", "0", "0", "0", "0",
};

/* COM1, ANSI, 45 minutes. */
const std::vector<std::string> kDorinfoLines = {
	"ZELGA BBS", "THE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "JUAN", "GARCIA", "MADRID", "1",
	"20", "45", "-1",
};

// A handle, time left or node that was not given is -1, a screen size not given is 0, and a name
// not given is empty. Comm type 0 is local, 1 a COM port and 2 telnet.
struct Want {
	DropLayout layout;
	int commType;
	long handle;
	int lines;
	int columns;
	DropEmulation emulation;
	long secondsLeft;
	int node;
	std::string name;
	std::string alias;
};

// 45 minutes become 2700 seconds. This is the layout with a handle to keep; it gives no screen
// size, so lines and columns stay 0.
const Want kDoor32Want = {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"};
const Want kDoorSysWant = {kDoorSys, 1, -1, 24, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", "Anita"};
const Want kChainWant = {kChainTxt, 1, -1, 25, 80, kEmulationAnsi, 3600, -1, "Juan Garcia", "JUANITO"};
const Want kDorinfoWant = {kDorinfoDef, 1, -1, 0, 0, kEmulationAnsi, 2700, -1, "JUAN GARCIA", ""};

/* A warning: its line, and words it must hold. */
struct Warning {
	// Counted from 1, as it must appear in the message.
	int line;
	const char *words;
};

// The name matters as much as the text: a known one fixes the layout, whatever its case, and any
// other leaves the layout to be found from the content.
struct GoodCase {
	const char *what;
	std::string file;     /* the last component of its path */
	std::string text;
	Want want;
	std::vector<Warning> warnings;
};

// Works on its own copy of the expected fields. -1 stands for a time left that was not given or
// was ignored, while 0 is a real value.
Want With(Want w, long secondsLeft)
{
	w.secondsLeft = secondsLeft;
	return w;
}

Want WithEmulation(Want w, DropEmulation e)
{
	w.emulation = e;
	return w;
}

/* A DOOR32.SYS padded past its node line to n bytes in all, the rest not looked at. */
std::string Door32Of(size_t n)
{
	// The length of 18 is given because the text holds a NUL, which would otherwise end it early.
	// In a line that is read a NUL refuses the file; here, past the last such line, it must do no
	// harm, and neither must the overlong run of "x".
	std::string text = Make(kDoor32Lines) + std::string("with a NUL \0 here\n", 18);
	// n must be at least the size of the text so far, or the unsigned subtraction wraps.
	text += std::string(n - text.size(), 'x');
	return text;
}

// The longest line allowed. Used with CR LF, it shows that the line end does not count towards the
// 255.
const std::string k255(255, 'N');

// On a minutes line up to 1440 is minutes, so 1440 gives 86400 seconds. More than that is taken as
// seconds if it fits in a day, as 2700 is, with a warning; 525600 fits neither and is ignored.
// DOOR.SYS uses its seconds line first and turns to the minutes when that is 0, negative or too
// large, but a plain 0 brings no warning. A handle is looked at only for comm type 2. A bad value
// in an optional field costs that field and a warning, never the file.
const GoodCase kGood[] = {
	{"DOOR32.SYS telnet", "DOOR32.SYS", Make(kDoor32Lines), kDoor32Want, {}},
	{"DOOR.SYS of 52 lines", "DOOR.SYS", Make(kDoorSysLines), kDoorSysWant, {}},
	{"DOOR.SYS of 31 lines has no alias", "DOOR.SYS", Make(kDoorSysLines, {}, 31),
	 {kDoorSys, 1, -1, 24, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", ""}, {}},
	{"DOOR.SYS of 21 lines is enough", "door.sys", Make(kDoorSysLines, {}, 21),
	 {kDoorSys, 1, -1, 24, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", ""}, {}},
	{"CHAIN.TXT with fractional seconds", "CHAIN.TXT", Make(kChainLines, {{16, "3599.999"}}),
	 With(kChainWant, 3599), {}},
	{"DORINFO1.DEF", "DORINFO1.DEF", Make(kDorinfoLines), kDorinfoWant, {}},
	{"DORINFO of 12 lines, a node letter, lower case name", "dorinfoa.def",
	 Make(kDorinfoLines, {}, 12), kDorinfoWant, {}},

	{"CR LF line ends", "DOOR.SYS", Make(kDoorSysLines, {}, 52, "\r\n"), kDoorSysWant, {}},
	{"lone CR line ends", "CHAIN.TXT", Make(kChainLines, {}, 31, "\r"), kChainWant, {}},
	{"last line without its line end", "DORINFO1.DEF",
	 Make(kDorinfoLines, {}, 12) + "-1", kDorinfoWant, {}},
	{"a DOS end of file and what follows ignored", "DOOR32.SYS",
	 Make(kDoor32Lines, {}, 10, "\r\n") + "\x1a" + "99\r\n" + std::string("\0\0", 2) + std::string(300, 'z'),
	 {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, -1, "Juan Garcia", "Juanito"}, {}},
	{"a DOS end of file at the end of the last line", "DOOR32.SYS", Make(kDoor32Lines) + "\x1a",
	 kDoor32Want, {}},
	{"spaces and tabs around values", "DOOR32.SYS",
	 Make(kDoor32Lines, {{1, " \t2 "}, {2, "7\t"}, {6, "  Juan Garcia \t"}, {7, "\tJuanito"},
			{9, "  45  "}, {10, " 1"}, {11, "3 \t "}}),
	 kDoor32Want, {}},
	{"DOOR32.SYS without its node line", "DOOR32.SYS", Make(kDoor32Lines, {}, 10),
	 {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, -1, "Juan Garcia", "Juanito"}, {}},
	{"lines past the last one read are not looked at, up to 64 KiB", "DOOR32.SYS",
	 Door32Of(64 * 1024), kDoor32Want, {}},

	{"seconds on the minutes line", "DOOR32.SYS", Make(kDoor32Lines, {{9, "2700"}}),
	 With(kDoor32Want, 2700), {{9, "taken as seconds"}}},
	{"a whole day of minutes is still minutes", "DORINFO1.DEF", Make(kDorinfoLines, {{12, "1440"}}),
	 With(kDorinfoWant, 86400), {}},
	{"a day of seconds on the minutes line", "DORINFO1.DEF", Make(kDorinfoLines, {{12, "86400"}}),
	 With(kDorinfoWant, 86400), {{12, "taken as seconds"}}},
	{"a time left of years", "DOOR32.SYS", Make(kDoor32Lines, {{9, "525600"}}),
	 With(kDoor32Want, -1), {{9, "ignored"}}},
	{"a time left beyond any number", "CHAIN.TXT",
	 Make(kChainLines, {{16, "99999999999999999999999.000"}}), With(kChainWant, -1), {{16, "ignored"}}},
	{"DOOR.SYS seconds of years, minutes of years", "DOOR.SYS",
	 Make(kDoorSysLines, {{18, "31536000"}, {19, "525600"}}), With(kDoorSysWant, -1),
	 {{18, "ignored"}, {19, "ignored"}}},
	{"DOOR.SYS negative seconds: the minutes", "DOOR.SYS",
	 Make(kDoorSysLines, {{18, "-60"}, {19, "10"}}), With(kDoorSysWant, 600), {{18, "\"-60\""}}},
	{"DOOR.SYS seconds 0: the minutes", "DOOR.SYS", Make(kDoorSysLines, {{18, "0"}, {19, "10"}}),
	 With(kDoorSysWant, 600), {}},
	{"DOOR.SYS seconds believed: the minutes not looked at", "DOOR.SYS",
	 Make(kDoorSysLines, {{18, "90"}, {19, "junk"}}), With(kDoorSysWant, 90), {}},
	{"minutes with a fraction", "DOOR32.SYS", Make(kDoor32Lines, {{9, "45.5"}}),
	 With(kDoor32Want, -1), {{9, "\"45.5\""}}},
	{"negative minutes", "DORINFO1.DEF", Make(kDorinfoLines, {{12, "-5"}}), With(kDorinfoWant, -1),
	 {{12, "ignored"}}},
	{"no time left at all is a time left", "DOOR32.SYS", Make(kDoor32Lines, {{9, "0"}}),
	 With(kDoor32Want, 0), {}},

	{"comm type 0: a junk handle is not looked at", "DOOR32.SYS",
	 Make(kDoor32Lines, {{1, "0"}, {2, "-1"}}),
	 {kDoor32Sys, 0, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"}, {}},
	{"comm type 1: a port name for a handle is not looked at", "DOOR32.SYS",
	 Make(kDoor32Lines, {{1, "1"}, {2, "COM1"}}),
	 {kDoor32Sys, 1, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"}, {}},
	{"comm type 2 with a handle that is no number", "DOOR32.SYS", Make(kDoor32Lines, {{2, "sock7"}}),
	 {kDoor32Sys, 2, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"},
	 {{2, "\"sock7\""}}},
	{"comm type 2 with a negative handle", "DOOR32.SYS", Make(kDoor32Lines, {{2, "-1"}}),
	 {kDoor32Sys, 2, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"}, {{2, "ignored"}}},
	{"comm type 2 with a handle past INT_MAX", "DOOR32.SYS", Make(kDoor32Lines, {{2, "2147483648"}}),
	 {kDoor32Sys, 2, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"}, {{2, "ignored"}}},
	{"comm type 2 with the largest handle", "DOOR32.SYS", Make(kDoor32Lines, {{2, "2147483647"}}),
	 {kDoor32Sys, 2, 2147483647, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"}, {}},
	{"comm type 7 is taken as local, its handle not looked at", "DOOR32.SYS",
	 Make(kDoor32Lines, {{1, "7"}, {2, "junk"}}),
	 {kDoor32Sys, 0, -1, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia", "Juanito"},
	 {{1, "taken as 0"}}},

	{"DOOR.SYS gr", "DOOR.SYS", Make(kDoorSysLines, {{20, "gr"}}), kDoorSysWant, {}},
	{"DOOR.SYS RIP is served as ANSI", "DOOR.SYS", Make(kDoorSysLines, {{20, "RIP"}}), kDoorSysWant, {}},
	{"DOOR.SYS NG", "DOOR.SYS", Make(kDoorSysLines, {{20, "NG"}}),
	 WithEmulation(kDoorSysWant, kEmulationAscii), {}},
	{"DOOR.SYS ng", "DOOR.SYS", Make(kDoorSysLines, {{20, "ng"}}),
	 WithEmulation(kDoorSysWant, kEmulationAscii), {}},
	{"DOOR.SYS 7E", "DOOR.SYS", Make(kDoorSysLines, {{20, "7E"}}),
	 WithEmulation(kDoorSysWant, kEmulationAscii), {}},
	{"DOOR.SYS 7e", "DOOR.SYS", Make(kDoorSysLines, {{20, "7e"}}),
	 WithEmulation(kDoorSysWant, kEmulationAscii), {}},
	{"DOOR.SYS unknown graphics mode", "DOOR.SYS", Make(kDoorSysLines, {{20, "GRX"}}),
	 WithEmulation(kDoorSysWant, kEmulationNotGiven), {{20, "\"GRX\""}}},
	{"DOOR32.SYS ASCII", "DOOR32.SYS", Make(kDoor32Lines, {{10, "0"}}),
	 WithEmulation(kDoor32Want, kEmulationAscii), {}},
	{"DOOR32.SYS Max is served as ANSI", "DOOR32.SYS", Make(kDoor32Lines, {{10, "4"}}), kDoor32Want, {}},
	{"DOOR32.SYS emulation 5", "DOOR32.SYS", Make(kDoor32Lines, {{10, "5"}}),
	 WithEmulation(kDoor32Want, kEmulationNotGiven), {{10, "ignored"}}},
	{"DORINFO graphics 2 counts as ANSI", "DORINFO1.DEF", Make(kDorinfoLines, {{10, "2"}}),
	 kDorinfoWant, {}},
	{"DORINFO graphics 0", "DORINFO1.DEF", Make(kDorinfoLines, {{10, "0"}}),
	 WithEmulation(kDorinfoWant, kEmulationAscii), {}},
	{"DORINFO graphics 3", "DORINFO1.DEF", Make(kDorinfoLines, {{10, "3"}}),
	 WithEmulation(kDorinfoWant, kEmulationNotGiven), {{10, "ignored"}}},
	{"CHAIN.TXT no ANSI", "CHAIN.TXT", Make(kChainLines, {{14, "0"}}),
	 WithEmulation(kChainWant, kEmulationAscii), {}},
	{"CHAIN.TXT ANSI flag 2", "CHAIN.TXT", Make(kChainLines, {{14, "2"}}),
	 WithEmulation(kChainWant, kEmulationNotGiven), {{14, "ignored"}}},

	{"page length 0 is not given", "DOOR.SYS", Make(kDoorSysLines, {{21, "0"}}),
	 {kDoorSys, 1, -1, 0, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", "Anita"}, {}},
	{"page length 256", "DOOR.SYS", Make(kDoorSysLines, {{21, "256"}}),
	 {kDoorSys, 1, -1, 0, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", "Anita"}, {{21, "ignored"}}},
	{"CHAIN.TXT empty width, length 255", "CHAIN.TXT", Make(kChainLines, {{9, ""}, {10, "255"}}),
	 {kChainTxt, 1, -1, 255, 0, kEmulationAnsi, 3600, -1, "Juan Garcia", "JUANITO"}, {}},
	{"CHAIN.TXT negative width, length no number", "CHAIN.TXT",
	 Make(kChainLines, {{9, "-80"}, {10, "25 lines"}}),
	 {kChainTxt, 1, -1, 0, 0, kEmulationAnsi, 3600, -1, "Juan Garcia", "JUANITO"},
	 {{9, "ignored"}, {10, "\"25 lines\""}}},
	{"node 65535, the largest", "DOOR32.SYS", Make(kDoor32Lines, {{11, "65535"}}),
	 {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, 65535, "Juan Garcia", "Juanito"}, {}},
	{"node 65536", "DOOR.SYS", Make(kDoorSysLines, {{4, "65536"}}),
	 {kDoorSys, 1, -1, 24, 0, kEmulationAnsi, 1800, -1, "Ana Lopez", "Anita"}, {{4, "ignored"}}},
	{"every read DOOR.SYS field bad at once", "DOOR.SYS",
	 Make(kDoorSysLines, {{4, "x"}, {18, "y"}, {19, "z"}, {20, "?"}, {21, "-1"}}),
	 {kDoorSys, 1, -1, 0, 0, kEmulationNotGiven, -1, -1, "Ana Lopez", "Anita"},
	 {{4, "node"}, {18, "seconds"}, {19, "minutes"}, {20, "graphics"}, {21, "page length"}}},

	{"DOOR.SYS COM0 is local, colon or not", "DOOR.SYS", Make(kDoorSysLines, {{1, "COM0"}}),
	 {kDoorSys, 0, -1, 24, 0, kEmulationAnsi, 1800, 2, "Ana Lopez", "Anita"}, {}},
	{"DOOR.SYS com12: in lower case", "DOOR.SYS", Make(kDoorSysLines, {{1, "com12:"}}),
	 kDoorSysWant, {}},
	{"DORINFO COM0: with a colon is local", "DORINFO1.DEF", Make(kDorinfoLines, {{4, "COM0:"}}),
	 {kDorinfoDef, 0, -1, 0, 0, kEmulationAnsi, 2700, -1, "JUAN GARCIA", ""}, {}},
	{"DORINFO first name only", "DORINFO1.DEF", Make(kDorinfoLines, {{8, " "}}),
	 {kDorinfoDef, 1, -1, 0, 0, kEmulationAnsi, 2700, -1, "JUAN", ""}, {}},
	{"names: control bytes as spaces, trimmed", "DOOR32.SYS",
	 Make(kDoor32Lines, {{6, "\x01Juan\x7fGarcia\x1b[1m\x02"}, {7, "\x1b"}}),
	 {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, 3, "Juan Garcia [1m", ""}, {}},
	{"names cut to fit; a 255-byte line before CR LF", "DOOR32.SYS",
	 Make(kDoor32Lines, {{6, k255}, {7, std::string(62, 'a') + " bc"}}, 11, "\r\n"),
	 {kDoor32Sys, 2, 7, 0, 0, kEmulationAnsi, 2700, 3, std::string(63, 'N'),
	  std::string(62, 'a')}, {}},

	{"unknown name, DOOR.SYS by its port line", "caller.dat", Make(kDoorSysLines),
	 kDoorSysWant, {}},
	{"unknown name, DOOR32.SYS by its comm type line", "door32.sys.new", Make(kDoor32Lines),
	 kDoor32Want, {}},
	{"unknown name, DOOR32.SYS of 12 lines", "DROP", Make(kDoor32Lines) + "\n",
	 kDoor32Want, {}},
	{"unknown name, CHAIN.TXT by its numbers", "chain.bak", Make(kChainLines), kChainWant, {}},
	{"unknown name, DORINFO by its port line", "dorinfo12.def", Make(kDorinfoLines), kDorinfoWant, {}},
};

class Good : public testing::TestWithParam<GoodCase> {};

// The asserts in here end only this helper; the caller goes on to check the warnings.
void ExpectFields(const DropFile &d, const Want &w)
{
	EXPECT_EQ(d.layout, w.layout);
	EXPECT_EQ(d.commType, w.commType);
	EXPECT_EQ(d.handle, w.handle);
	EXPECT_EQ(d.lines, w.lines);
	EXPECT_EQ(d.columns, w.columns);
	EXPECT_EQ(d.emulation, w.emulation);
	EXPECT_EQ(d.secondsLeft, w.secondsLeft);
	EXPECT_EQ(d.node, w.node);
	// The end of each name is looked for within its array before a string is built from it, or a
	// missing NUL would send the read past the array. There is room for 63 bytes and the NUL: an
	// alias of 62 letters followed by " bc" is cut after the space, which is then trimmed, leaving
	// 62.
	ASSERT_NE(std::memchr(d.name, '\0', sizeof d.name), nullptr);
	ASSERT_NE(std::memchr(d.alias, '\0', sizeof d.alias), nullptr);
	EXPECT_EQ(std::string(d.name), w.name);
	EXPECT_EQ(std::string(d.alias), w.alias);
}

std::string AllWarnings(const DropFile &d)
{
	std::string all;
	// Bounded by the array as well as by the count, because this text is wanted most when the
	// count itself may be wrong.
	for (int i = 0; i < d.nWarnings && i < kDropWarnings; i++)
		all += std::string("\n  ") + d.warnings[i];
	return all;
}

/* Each warning one line for the sysop: "PATH:LINE: ...", no control byte in it. */
void ExpectWarnings(const DropFile &d, const std::string &path, const std::vector<Warning> &want)
{
	// The count is checked against the array before it is used as an index. It must then equal the
	// expected number, so a warning nobody asked for fails the case too.
	ASSERT_GE(d.nWarnings, 0);
	ASSERT_LE(d.nWarnings, kDropWarnings);
	ASSERT_EQ(static_cast<size_t>(d.nWarnings), want.size()) << AllWarnings(d);
	for (size_t i = 0; i < want.size(); i++) {
		const char *w = d.warnings[i];
		ASSERT_NE(std::memchr(w, '\0', kDropTextSize), nullptr);
		std::string text = w;
		std::string prefix = path + ":" + std::to_string(want[i].line) + ": ";
		EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
		EXPECT_NE(text.find(want[i].words), std::string::npos) << text;
		// The cast keeps bytes of 0x80 and above from turning negative where char is signed, which
		// would make them look like control bytes.
		for (char c : text)
			EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text;
	}
}

TEST_P(Good, FromTextAndFromFile)
{
	const GoodCase &c = GetParam();
	// The parser gets the text from memory and uses this path for the layout and the messages, so
	// no such file has to exist.
	std::string path = "/bbs/node3/" + c.file;
	DropFile d;
	// If the call fails without writing a reason, the failure output shows this word instead of
	// stray bytes.
	char err[256] = "untouched";
	ASSERT_EQ(ParseDropFile(path.c_str(), c.text.data(), c.text.size(), d, err, sizeof err),
		  kDropRead) << err;
	ExpectFields(d, c.want);
	ExpectWarnings(d, path, c.warnings);

	TempDir dir;
	std::string file = dir.Write(c.file, c.text);
	// A fresh result for the second reading, so that fields left from the first cannot hide one
	// that was not set. The warnings must now carry the real path.
	DropFile f;
	ASSERT_EQ(ReadDropFile(file.c_str(), f, err, sizeof err), kDropRead) << err;
	ExpectFields(f, c.want);
	ExpectWarnings(f, file, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Files, Good, testing::ValuesIn(kGood), ByWhat());

/*
 * Every layout read with each line end a BBS package writes, found by
 * its name and by its content: CR LF, LF, LF CR (a pair, as CR LF is)
 * and a lone CR.  An empty line (CHAIN.TXT's line 4, a DORINFO's last
 * name) must stay one line, or every field after it would move.
 */
TEST(LineEnds, EveryLayoutWithEach)
{
	Want noLastName = kDorinfoWant;
	noLastName.name = "JUAN";
	const struct {
		const char *what;
		std::string file;
		// A reference is enough because the layouts are constants that outlive this test.
		const std::vector<std::string> &lines;
		Edits edits;
		Want want;
	} layouts[] = {
		{"DOOR32.SYS", "DOOR32.SYS", kDoor32Lines, {}, kDoor32Want},
		{"DOOR.SYS", "DOOR.SYS", kDoorSysLines, {}, kDoorSysWant},
		{"CHAIN.TXT, its line 4 empty", "CHAIN.TXT", kChainLines, {}, kChainWant},
		{"DORINFO1.DEF", "DORINFO1.DEF", kDorinfoLines, {}, kDorinfoWant},
		{"DORINFO1.DEF with no last name", "DORINFO1.DEF", kDorinfoLines, {{8, ""}}, noLastName},
	};
	const std::pair<const char *, std::string> ends[] = {
		{"CR LF", "\r\n"}, {"LF", "\n"}, {"LF CR", "\n\r"}, {"CR", "\r"},
	};
	// Every layout meets every line end under two names: its own, which fixes the layout, and
	// "drop.txt", which leaves only the content to tell it by.
	for (const auto &l : layouts)
		for (const auto &e : ends)
			for (const std::string &file : {l.file, std::string("drop.txt")}) {
				// The checks sit in shared helpers, so without this a failure would not say which
				// combination it came from.
				SCOPED_TRACE(std::string(l.what) + ", " + e.first + " line ends, named " +
					     file);
				std::string text = Make(l.lines, l.edits, 1000, e.second);
				std::string path = "/bbs/node3/" + file;
				DropFile d;
				char err[256] = "untouched";
				DropRead got = ParseDropFile(path.c_str(), text.data(), text.size(), d,
							     err, sizeof err);
				EXPECT_EQ(got, kDropRead) << err;
				// An assert would end the test here. Going on lets the remaining combinations
				// report as well.
				if (got != kDropRead)
					continue;
				ExpectFields(d, l.want);
				ExpectWarnings(d, path, {});
			}
}

struct BadCase {
	const char *what;
	std::string file;
	std::string text;
	int line;             /* 0: the message is "PATH: REASON" */
	const char *reason;
};

const BadCase kBad[] = {
	{"empty file", "DOOR.SYS", "", 1, "empty"},
	{"nothing before the DOS end of file", "DOOR32.SYS", "\x1a" + Make(kDoor32Lines), 1, "empty"},
	{"empty file of an unknown name", "drop.txt", "", 1, "empty"},
	{"DOOR32.SYS of 9 lines", "DOOR32.SYS", Make(kDoor32Lines, {}, 9), 10, "at least 10"},
	{"DOOR.SYS of 20 lines", "DOOR.SYS", Make(kDoorSysLines, {}, 20), 21, "at least 21"},
	{"CHAIN.TXT of 15 lines", "CHAIN.TXT", Make(kChainLines, {}, 15), 16, "at least 16"},
	{"DORINFO of 11 lines", "DORINFO1.DEF", Make(kDorinfoLines, {}, 11), 12, "at least 12"},
	{"lines cut short by a DOS end of file", "DORINFO1.DEF",
	 Make(kDorinfoLines, {}, 5) + "\x1a" + Make(kDorinfoLines), 6, "at least 12"},
	{"a NUL byte in a name", "DOOR32.SYS",
	 Make(kDoor32Lines, {{6, std::string("Juan\0Garcia", 11)}}), 6, "NUL"},
	{"a line of 256 bytes", "DORINFO1.DEF", Make(kDorinfoLines, {{7, std::string(256, 'J')}}), 7,
	 "longer than 255"},
	{"a line of 256 bytes that are spaces", "CHAIN.TXT", Make(kChainLines, {{11, std::string(256, ' ')}}),
	 11, "longer than 255"},
	{"DOOR32.SYS comm type no number", "DOOR32.SYS", Make(kDoor32Lines, {{1, "telnet"}}), 1,
	 "not a number"},
	{"DOOR32.SYS comm type empty", "DOOR32.SYS", Make(kDoor32Lines, {{1, ""}}), 1, "not a number"},
	{"DOOR.SYS port not COMn", "DOOR.SYS", Make(kDoorSysLines, {{1, "LOCAL"}}), 1, "COMn"},
	{"DOOR.SYS port COM without a number", "DOOR.SYS", Make(kDoorSysLines, {{1, "COM:"}}), 1, "COMn"},
	{"DOOR.SYS port with more after it", "DOOR.SYS", Make(kDoorSysLines, {{1, "COM1: 38400"}}), 1,
	 "COMn"},
	{"DORINFO port not COMn", "DORINFO1.DEF", Make(kDorinfoLines, {{4, "TELNET"}}), 4, "COMn"},
	{"a CHAIN.TXT named DOOR.SYS", "DOOR.SYS", Make(kChainLines), 1, "COMn"},
	{"a DOOR32.SYS named DOOR.SYS", "DOOR.SYS", Make(kDoor32Lines), 12, "at least 21"},
	{"a DOOR.SYS named DOOR32.SYS", "door32.sys", Make(kDoorSysLines), 1, "not a number"},
	{"unknown name, nothing fits", "drop.txt", Make(kDorinfoLines, {{4, "TELNET"}}), 0,
	 "DOOR32.SYS"},
	{"unknown name, a DOOR32.SYS of 13 lines fits nothing", "drop.txt",
	 Make(kDoor32Lines) + "\n\n", 0, "CHAIN.TXT"},
	{"unknown name, DOOR.SYS by its port line but too short", "drop.txt",
	 Make(kDoorSysLines, {}, 5), 6, "DOOR.SYS"},
	{"one byte over 64 KiB", "DOOR32.SYS", Door32Of(64 * 1024 + 1), 0, "64 KiB"},
};

class Bad : public testing::TestWithParam<BadCase> {};

// Shared by both ways of reading, which must give the same refusal apart from the path.
void ExpectRefusal(const std::string &path, const BadCase &c, DropRead got, const char *err)
{
	EXPECT_EQ(got, kDropMalformed) << err;
	// With a line the message starts like "/bbs/node3/DOOR32.SYS:10: ". Without one the reason
	// follows the path directly.
	std::string want = c.line > 0 ? path + ":" + std::to_string(c.line) + ": " : path + ": ";
	std::string text = err;
	EXPECT_EQ(text.substr(0, want.size()), want) << text;
	EXPECT_NE(text.find(c.reason), std::string::npos) << text;
	// The refusal must stay one line, so that it can be reported as it is.
	EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST_P(Bad, FromTextAndFromFile)
{
	const BadCase &c = GetParam();
	std::string path = "/bbs/node3/" + c.file;
	DropFile d;
	char err[256] = "untouched";
	// err is handed over as a pointer and read only inside the helper, after the parse has filled
	// it. Making a string of it in this argument list could copy it before the parse runs, as the
	// order of arguments is not fixed.
	ExpectRefusal(path, c, ParseDropFile(path.c_str(), c.text.data(), c.text.size(), d, err, sizeof err), err);

	TempDir dir;
	std::string file = dir.Write(c.file, c.text);
	// Put back so that the message of the first parse cannot pass for one that the second call
	// failed to write.
	std::strcpy(err, "untouched");
	ExpectRefusal(file, c, ReadDropFile(file.c_str(), d, err, sizeof err), err);
}

INSTANTIATE_TEST_SUITE_P(Files, Bad, testing::ValuesIn(kBad), ByWhat());

TEST(Unreadable, MissingDirectoryFifoAndForbidden)
{
	TempDir dir;
	// Nothing is created under this name, so opening it gives ENOENT.
	std::string missing = dir.path + "/DOOR.SYS";
	std::string sub = dir.path + "/DOOR32.SYS";
	// The directory has a drop file's own name, so only its type can be the reason for refusing
	// it.
	ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
	/* A FIFO no one writes: the read must neither wait nor take it for an empty file. */
	std::string fifo = dir.path + "/CHAIN.TXT";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// This path goes through a regular file as if it were a directory, which gives ENOTDIR.
	std::string underFile = dir.Write("DORINFO1.DEF", Make(kDorinfoLines)) + "/DOOR.SYS";
	const std::pair<std::string, std::string> cases[] = {
		{missing, std::strerror(ENOENT)},
		{sub, std::strerror(EISDIR)},
		{fifo, "not a regular file"},
		{underFile, std::strerror(ENOTDIR)},
	};
	for (const auto &c : cases) {
		DropFile d;
		char err[256] = "untouched";
		// Unreadable is a result of its own, apart from malformed, and its message has no line
		// number because no line was reached.
		EXPECT_EQ(ReadDropFile(c.first.c_str(), d, err, sizeof err), kDropUnreadable);
		EXPECT_EQ(std::string(err), "cannot read " + c.first + ": " + c.second);
	}
}

TEST(Unreadable, NoPermission)
{
	// Permission bits do not hold root back, so the file would be read and the test would fail for
	// no fault of the reader.
	if (geteuid() == 0)
		GTEST_SKIP() << "root reads any file";
	TempDir dir;
	std::string path = dir.Write("DOOR32.SYS", Make(kDoor32Lines));
	// The text is a good DOOR32.SYS, so the missing permission is the one thing that can stop it.
	ASSERT_EQ(chmod(path.c_str(), 0), 0);
	DropFile d;
	char err[256] = "untouched";
	EXPECT_EQ(ReadDropFile(path.c_str(), d, err, sizeof err), kDropUnreadable);
	EXPECT_EQ(std::string(err), "cannot read " + path + ": " + std::strerror(EACCES));
}

// Compares raw bytes and goes on past NULs, where strstr would stop. Text left behind the end of a
// shorter string is therefore found too.
bool Holds(const void *bytes, size_t n, const char *what)
{
	return memmem(bytes, n, what, std::strlen(what)) != nullptr;
}

/*
 * DOOR.SYS line 14 is the caller's password in the clear: it is in no
 * message and nowhere in what was read, whatever is wrong around it.
 */
TEST(DoorSysPassword, InNoMessageAndNotKept)
{
	const Edits kBadAround = {{4, "x"}, {13, kPassword}, {15, kPassword},
				  {18, "-1"}, {19, "y"}, {20, "?"}, {21, "999"}};
	const struct {
		const char *what;
		std::string file;
		std::string text;
		DropRead want;
		bool onReadLines;  /* the same text where values are read: it must show */
	} cases[] = {
		{"every field read bad", "DOOR.SYS", Make(kDoorSysLines, kBadAround), kDropRead, false},
		{"by content, every field read bad", "drop.txt", Make(kDoorSysLines, kBadAround), kDropRead,
		 false},
		{"the text where numbers belong shows", "DOOR.SYS",
		 Make(kDoorSysLines, {{14, "12"}, {4, kPassword}, {18, kPassword}, {19, kPassword},
				 {21, kPassword}}),
		 kDropRead, true},
		{"the port line bad", "DOOR.SYS", Make(kDoorSysLines, {{1, "COMX"}}), kDropMalformed, false},
		{"the file ends with the password", "DOOR.SYS", Make(kDoorSysLines, {}, 14), kDropMalformed,
		 false},
		{"a NUL in the password", "DOOR.SYS",
		 Make(kDoorSysLines, {{14, std::string(kPassword) + std::string("\0", 1)}}), kDropMalformed,
		 false},
		{"the password too long", "DOOR.SYS",
		 Make(kDoorSysLines, {{14, kPassword + std::string(300, '!')}}), kDropMalformed, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		bool passwordRead = c.onReadLines;
		TempDir dir;
		std::string path = dir.Write(c.file, c.text);
		DropFile d;
		// Clears bytes the reader may never write, such as the ends of arrays. Otherwise the
		// password left on the stack by an earlier case could be found and blamed on this one.
		std::memset(&d, 0, sizeof d);
		// The empty initialiser zeroes all 256 bytes, so the whole buffer can be searched and not
		// only the message.
		char err[256] = "";
		ASSERT_EQ(ReadDropFile(path.c_str(), d, err, sizeof err), c.want) << err;
		EXPECT_FALSE(Holds(err, sizeof err, kPassword)) << err;
		if (c.want != kDropRead)
			continue;
		// Makes sure that warnings were really written; with none, finding no password in them
		// would prove nothing.
		EXPECT_GE(d.nWarnings, 4) << AllWarnings(d);
		if (!passwordRead)
			EXPECT_FALSE(Holds(&d, sizeof d, kPassword)) << AllWarnings(d);
		else
			for (int i = 0; i < d.nWarnings; i++)
				EXPECT_TRUE(Holds(d.warnings[i], kDropTextSize, kPassword)) << d.warnings[i];
	}
}

/* The messages fit their room, however long the path or the bad value. */
TEST(Messages, CutToTheirRoom)
{
	// A control byte, which a message does not contain, so any write past the given room changes
	// it.
	const char kGuard = '\x7f';
	std::string text = Make(kDoor32Lines, {{1, "x"}});
	std::string path = "/bbs/DOOR32.SYS";
	std::string full = path + ":1: comm type";
	char err[64];
	std::memset(err, kGuard, sizeof err);
	DropFile d;
	// The buffer has 64 bytes but the parser is told 12. The message must be cut to 11 characters
	// and a NUL, "/bbs/DOOR32", and the bytes from 12 on must stay untouched.
	EXPECT_EQ(ParseDropFile(path.c_str(), text.data(), text.size(), d, err, 12), kDropMalformed);
	EXPECT_EQ(std::string(err), full.substr(0, 11));
	for (size_t i = 12; i < sizeof err; i++)
		EXPECT_EQ(err[i], kGuard) << "byte " << i;
	// A caller that wants no message passes null and size 0, and the result must be the same.
	EXPECT_EQ(ParseDropFile(path.c_str(), text.data(), text.size(), d, nullptr, 0), kDropMalformed);

	// At 312 bytes the path alone fills a warning, so the line number and the words are cut off
	// and exactly the start of the path remains.
	std::string longPath = "/" + std::string(300, 'p') + "/DOOR32.SYS";
	// A bad emulation is only warned about, so the file is still read and its 200 escape bytes
	// have to be quoted in the warning.
	std::string bad = Make(kDoor32Lines, {{10, std::string(200, '\x1b')}});
	ASSERT_EQ(ParseDropFile(longPath.c_str(), bad.data(), bad.size(), d, nullptr, 0), kDropRead);
	ASSERT_EQ(d.nWarnings, 1);
	ASSERT_NE(std::memchr(d.warnings[0], '\0', kDropTextSize), nullptr);
	EXPECT_EQ(std::string(d.warnings[0]), longPath.substr(0, kDropTextSize - 1));

	path = "/bbs/DOOR32.SYS";
	ASSERT_EQ(ParseDropFile(path.c_str(), bad.data(), bad.size(), d, nullptr, 0), kDropRead);
	std::string w = d.warnings[0];
	// Each escape byte is written as four characters, so quoting all 200 would take 800. The value
	// is cut instead, and the dots after its closing quote show that something was left out.
	EXPECT_NE(w.find("\"\\x1b\\x1b"), std::string::npos) << w;
	EXPECT_LT(w.size(), 160u) << w;
	EXPECT_NE(w.find("\"..."), std::string::npos) << w;
}

} // namespace
