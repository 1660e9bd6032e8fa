/*
 * The listing driven through the recording terminal: the call line, the
 * limits, short and changing files, the pager and the closing summary.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

#include "buildstamp.h"
#include "case_names.h"
#include "dialogue.h"
#include "edition.h"
#include "fixture.h"
#include "recording_terminal.h"

namespace {

using named_cases::operator<<;

/* The numbers of the "Call N" lines on the screen, in order. */
std::vector<int> Shown(const std::string &screen)
{
	// Reads the call numbers back from the names, since the node field wraps at 16 bits. Input
	// without any call line gives an empty vector.
	std::vector<int> v;
	std::istringstream in(screen);
	std::string line;
	while (std::getline(in, line)) {
		// A call line is 77 bytes without its newline, 35 of prefix and then 42 of name, so "Call
		// " counts only in a line longer than the prefix. stoi stops at the spaces that pad the
		// name.
		size_t at = line.find("Call ");
		if (at != std::string::npos && line.size() > 35)
			v.push_back(std::stoi(line.substr(at + 5)));
	}
	return v;
}

// Both ends are included: Range(9, 7) is 9, 8, 7 and Range(0, 0) is one 0. It cannot give an empty
// list, so cases that show nothing write {} instead.
std::vector<int> Range(int from, int to)   /* from..to, either way */
{
	std::vector<int> v;
	// The loop has no condition of its own. The test against to comes after the push, which is
	// what puts the last number in.
	for (int i = from;; i += from <= to ? 1 : -1) {
		v.push_back(i);
		if (i == to)
			break;
	}
	return v;
}

// Returns the text after the 17 bytes of "Total llamadas = " up to the line end, or "none" when no
// summary was printed, so a missing summary cannot pass for a total of 0.
std::string Total(const std::string &screen)
{
	size_t at = screen.find("Total llamadas = ");
	if (at == std::string::npos)
		return "none";
	size_t end = screen.find('\n', at);
	return screen.substr(at + 17, end - at - 17);
}

/* The part of the screen before the closing summary. */
std::string Listing(const std::string &screen)
{
	// The newline searched for is the summary's blank row, so the last call line keeps its own
	// newline. Without a summary find gives npos and the whole screen comes back.
	return screen.substr(0, screen.find("\n Total llamadas"));
}

// With a limit of 0xFFFF no prompt comes, so the single key is left for the wait after the
// summary.
const Script kNoPaging = {"x", 0xFFFF, nullptr};

// The expected line is everything printed before the summary, its newline included.
struct LineCase {
	const char *what;
	Call call;
	std::string line;
};

// resize would also cut a longer string, so s must be at most n bytes for the padding to be all
// that changes.
std::string Pad(std::string s, size_t n)
{
	s.resize(n, ' ');
	return s;
}

class LineFormat : public testing::TestWithParam<LineCase> {};

// The file holds one record and the whole listing is compared, so a stray byte or an extra row
// fails as well as a wrong field.
TEST_P(LineFormat, PrintsOneFixedShapeLine)
{
	TempDir dir;
	std::string path = dir.Write("h.dat", Record(GetParam().call));
	Listed r = RunListing({path}, kNoPaging);
	EXPECT_EQ(Listing(r.screen), GetParam().line);
}

// Starts from the default Call and lets f change what the case is about. The other fields stay as
// they are, which is why the cases can share the prefix of the usual call.
Call With(std::function<void(Call &)> f)
{
	Call c;
	f(c);
	return c;
}

// The usual prefix is 27 bytes and 8 spaces, 35 in all; the zero record's is 25 and 10. Names
// holding a NUL are built with an explicit length, or they would end there. The string of control
// bytes is written in pieces because a hex escape would swallow a following "c" or "f" as one more
// digit. In that case 0x7f is printed unchanged while the bytes below 0x20 and above 0x7f turn
// into spaces.
INSTANTIATE_TEST_SUITE_P(Record, LineFormat, testing::Values(
	LineCase{"the usual call", Call{},
		 "24/05/1996  9:05 2:341/12.0" + std::string(8, ' ') + Pad("Juan Garcia", 42) + "\n"},
	LineCase{"a zero record", With([](Call &c) { c = Call{0, 0, 0, 0, 0, 0, 0, 0, 0, ""}; }),
		 " 0/00/   0  0:00 0:0/0.0 " + std::string(10, ' ') + std::string(42, ' ') + "\n"},
	LineCase{"a prefix longer than 35 bytes gets no padding",
		 Call{-32768, -1, -32768, 32767, -5, 32767, -32768, 32767, -32768, "x"},
		 "-32768/-01/-32768 32767:-05 32767:-32768/32767.-32768 " + Pad("x", 42) + "\n"},
	LineCase{"a name of 80 bytes is cut at 42",
		 With([](Call &c) { c.name = std::string(40, 'a') + std::string(40, 'b'); }),
		 "24/05/1996  9:05 2:341/12.0" + std::string(8, ' ') + std::string(40, 'a') + "bb\n"},
	LineCase{"the name ends at its NUL",
		 With([](Call &c) { c.name = std::string("Ana\0Garcia", 10); }),
		 "24/05/1996  9:05 2:341/12.0" + std::string(8, ' ') + Pad("Ana", 42) + "\n"},
	LineCase{"control and high bytes print as spaces, the first byte too",
		 With([](Call &c) { c.name = "\x1b\x07" "c\x7f\xa4\xff" "f\x1f"; }),
		 "24/05/1996  9:05 2:341/12.0" + std::string(8, ' ') + Pad("  c\x7f  f ", 42) + "\n"}),
	ByWhat());

// The long name comes first, so anything left in a reused buffer would show in columns 6 to 42
// after "Short". Asking for the padded name with its newline right behind rules that out.
TEST(Record, ShorterNameLeavesNoTraceOfTheLongerOne)
{
	Call a, b;
	a.name = std::string(60, 'L');
	b.name = "Short";
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", Records({a, b}))}, kNoPaging);
	EXPECT_NE(Listing(r.screen).find(Pad("Short", 42) + "\n"), std::string::npos);
}

// 40000 is past 32767, so a signed 16-bit counter or position would go wrong here. The size is
// asserted first because front and back need a vector that is not empty.
TEST(Record, BigFileListsWholeWithItsTrueTotal)
{
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", Records(Numbered(40000)))}, kNoPaging);
	std::vector<int> shown = Shown(r.screen);
	ASSERT_EQ(shown.size(), 40000u);
	EXPECT_EQ(shown.front(), 0);
	/* The node field wraps at 16 bits but the name says which call it is. */
	EXPECT_EQ(shown.back(), 39999);
	EXPECT_EQ(Total(r.screen), "40000");
}

// The arguments follow the path on the command line. The size of shown is also the total the
// summary must give.
struct LimitCase {
	const char *what;
	std::vector<std::string> args;
	std::vector<int> shown;
};

class Limits : public testing::TestWithParam<LimitCase> {};

/* Ten calls, numbered 0 to 9, on the days 5 5 5 6 6 7 7 8 8 8. */
TEST_P(Limits, ListThoseCallsAndCountThem)
{
	std::vector<Call> calls = Numbered(10);
	// The day-runs are calls 0-2, 3-4, 5-6 and 7-9. Newest first with /D:3 takes 9-7, 6-5 and 4-3,
	// which is Range(9, 3).
	const int days[] = {5, 5, 5, 6, 6, 7, 7, 8, 8, 8};
	for (int i = 0; i < 10; i++)
		calls[i].day = days[i];
	TempDir dir;
	std::vector<std::string> args = {dir.Write("h.dat", Records(calls))};
	// The path has to stay in front, because the first argument is never read as an option.
	args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
	Listed r = RunListing(args, kNoPaging);
	EXPECT_EQ(Shown(r.screen), GetParam().shown);
	// The total counts the calls listed, not the records in the file: /N:3 on these ten gives "3".
	EXPECT_EQ(Total(r.screen), std::to_string(GetParam().shown.size()));
	EXPECT_EQ(r.status, 0);
}

// Whichever limit is reached first ends the listing: /D:2 allows five calls but /N:4 stops after
// four. A zero differs between the two, no limit for N and nothing listed for D. 65537 would
// become 1 if cut to 16 bits and list a single call. With 78 spaces the digit is the 79th byte and
// is read; with 79 spaces only blanks are read, which gives no limit.
INSTANTIATE_TEST_SUITE_P(Options, Limits, testing::Values(
	LimitCase{"no options: all, oldest first", {}, Range(0, 9)},
	LimitCase{"R lists newest first", {"/R"}, Range(9, 0)},
	LimitCase{"r in lower case", {"/r"}, Range(9, 0)},
	LimitCase{"N 3 lists three", {"/N:3"}, Range(0, 2)},
	LimitCase{"N 3 newest first", {"/N:3", "/R"}, Range(9, 7)},
	LimitCase{"n in lower case", {"/n:2"}, Range(0, 1)},
	LimitCase{"N with an equals sign for a separator", {"/N=2"}, Range(0, 1)},
	LimitCase{"N with a letter for a separator", {"/NX2"}, Range(0, 1)},
	LimitCase{"N read as atoi reads it", {"/N: +4x"}, Range(0, 3)},
	LimitCase{"N given twice: the later counts", {"/N:3", "/N:5"}, Range(0, 4)},
	LimitCase{"N 1 lists one", {"/N:1"}, {0}},
	LimitCase{"N with no separator: no limit", {"/N"}, Range(0, 9)},
	LimitCase{"N with no value: no limit", {"/N:"}, Range(0, 9)},
	LimitCase{"N 0: no limit", {"/N:0"}, Range(0, 9)},
	LimitCase{"N negative: no limit", {"/N:-4"}, Range(0, 9)},
	LimitCase{"N not a number: no limit", {"/N:abc"}, Range(0, 9)},
	LimitCase{"N 65537 does not wrap at 16 bits", {"/N:65537"}, Range(0, 9)},
	LimitCase{"N too large is the largest", {"/N:99999999999999999999"}, Range(0, 9)},
	LimitCase{"N too small: no limit", {"/N:-99999999999999999999"}, Range(0, 9)},
	/* The value is read from its first 79 bytes. */
	LimitCase{"N value in its first 79 bytes", {"/N:" + std::string(78, ' ') + "5"}, Range(0, 4)},
	LimitCase{"N value past its first 79 bytes", {"/N:" + std::string(79, ' ') + "5"}, Range(0, 9)},
	LimitCase{"D 0 lists nothing", {"/D:0"}, {}},
	LimitCase{"D 1 lists one day-run", {"/D:1"}, Range(0, 2)},
	LimitCase{"D 2 lists two day-runs", {"/D:2"}, Range(0, 4)},
	LimitCase{"D 4 lists all four day-runs", {"/D:4"}, Range(0, 9)},
	LimitCase{"D negative: no limit", {"/D:-1"}, Range(0, 9)},
	LimitCase{"D 3 newest first", {"/D:3", "/R"}, Range(9, 3)},
	LimitCase{"N stops first inside the day-runs", {"/D:2", "/N:4"}, Range(0, 3)},
	LimitCase{"D stops first inside the N calls", {"/N:4", "/D:1"}, Range(0, 2)},
	LimitCase{"unknown options and words without a slash are ignored", {"/X:1", "N:1", "R"},
		  Range(0, 9)}),
	ByWhat());

TEST(Limits, DayRunsGoByDayOfMonthAndTheFirstOpensOne)
{
	/* 3 March and 3 April are one day-run; a day field of 0 opens one. */
	std::vector<Call> calls = Numbered(4);
	// A run count that began with a remembered day of 0 would not see this call as a new run, and
	// /D:1 would then go on to calls 1 and 2.
	calls[0].day = 0;
	calls[1].day = 3, calls[1].month = 3;
	calls[2].day = 3, calls[2].month = 4;
	calls[3].day = 4;
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(calls));
	EXPECT_EQ(Shown(RunListing({path, "/D:1"}, kNoPaging).screen), std::vector<int>{0});
	EXPECT_EQ(Shown(RunListing({path, "/D:2"}, kNoPaging).screen), Range(0, 2));
}

// The days alternate between 1 and 2, so each call opens a day-run of its own. The 366th run is
// refused, which leaves calls 0 to 364.
TEST(Limits, DefaultIs365DayRuns)
{
	std::vector<Call> calls = Numbered(400);
	for (int i = 0; i < 400; i++)
		calls[i].day = 1 + i % 2;
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", Records(calls))}, kNoPaging);
	EXPECT_EQ(Shown(r.screen), Range(0, 364));
	EXPECT_EQ(Total(r.screen), "365");
}

TEST(Paths, TheFirstArgumentIsOnlyThePath)
{
	/* "/dev/fd/N" would be /D with no value if it were read as an option. */
	TempDir dir;
	std::string path = dir.Write("lower-case.dat", Records(Numbered(3)));
	// The descriptor must stay open until the run is over, since /dev/fd/N names it only while it
	// is open.
	FILE *f = std::fopen(path.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	std::string devfd = "/dev/fd/" + std::to_string(fileno(f));
	EXPECT_EQ(Shown(RunListing({devfd}, kNoPaging).screen), Range(0, 2));
	EXPECT_EQ(Shown(RunListing({path}, kNoPaging).screen), Range(0, 2));
	std::fclose(f);
}

// A missing file, a directory and a device are all refused. The trace also records clears and
// colours, so an empty one means that the screen was not even cleared.
TEST(Paths, AFileThatCannotBeOpenedPrintsNothing)
{
	TempDir dir;
	for (std::string path : {dir.path + "/missing", dir.path, std::string("/dev/null")}) {
		Listed r = RunListing({path}, kNoPaging);
		EXPECT_FALSE(r.opened) << path;
		EXPECT_EQ(r.status, 1) << path;
		EXPECT_EQ(r.trace, "") << path;
	}
}

// bytes is how much of a file of five 102-byte records is kept.
struct SizeCase {
	const char *what;
	size_t bytes;
	std::vector<std::string> args;
	std::vector<int> shown;
};

class ShortFiles : public testing::TestWithParam<SizeCase> {};

/* A trailing piece shorter than a record may be being written: never shown. */
TEST_P(ShortFiles, ListOnlyCompleteRecords)
{
	TempDir dir;
	std::string bytes = Records(Numbered(5)).substr(0, GetParam().bytes);
	std::vector<std::string> args = {dir.Write("h.dat", bytes)};
	args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
	Listed r = RunListing(args, kNoPaging);
	EXPECT_EQ(Shown(r.screen), GetParam().shown);
	// Each line is 78 bytes with its newline. This catches a line printed from a partial record,
	// which Shown would miss if it held no call number.
	EXPECT_EQ(Listing(r.screen).size(), GetParam().shown.size() * 78);
	EXPECT_EQ(Total(r.screen), std::to_string(GetParam().shown.size()));
}

// Newest first has to start at the last whole record, not at the end of the file: 448 bytes hold
// four records and 40 bytes more, so the listing begins with call 3.
INSTANTIATE_TEST_SUITE_P(Sizes, ShortFiles, testing::Values(
	SizeCase{"empty", 0, {}, {}},
	SizeCase{"empty newest first", 0, {"/R"}, {}},
	SizeCase{"a byte short of a record", 101, {}, {}},
	SizeCase{"a byte short of a record newest first", 101, {"/R"}, {}},
	SizeCase{"one record", 102, {}, {0}},
	SizeCase{"one record newest first", 102, {"/R"}, {0}},
	SizeCase{"a record and a byte", 103, {}, {0}},
	SizeCase{"four records and a piece", 102 * 4 + 40, {}, Range(0, 3)},
	SizeCase{"four records and a piece newest first", 102 * 4 + 40, {"/R"}, Range(3, 0)}),
	ByWhat());

struct ShrinkCase {
	const char *what;
	std::vector<std::string> args;
	off_t truncateTo;      /* at the first prompt */
	std::vector<int> shown;
};

class Shrinking : public testing::TestWithParam<ShrinkCase> {};

// The file is cut while the listing waits at its first prompt, with 23 calls already printed.
// Lines after that may come only from records that are still whole in the file.
TEST_P(Shrinking, StopsWithoutStaleLines)
{
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(Numbered(30)));
	std::vector<std::string> args = {path};
	args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
	// The callback gets the number of the key being asked for, and 1 is the first prompt. "S" then
	// lets the listing go on and "X" ends the final wait.
	Script s{"SX", 22, [&](int key) {
		if (key == 1 && truncate(path.c_str(), GetParam().truncateTo) != 0)
			std::perror("truncate");
	}};
	Listed r = RunListing(args, s);
	EXPECT_EQ(Shown(r.screen), GetParam().shown);
	EXPECT_EQ(Total(r.screen), std::to_string(GetParam().shown.size()));
}

// Cut to 25 records, two more calls follow the 23 already shown. Cut to 5, none do: oldest first
// stands at call 23 and newest first at call 6, both past the new end.
INSTANTIATE_TEST_SUITE_P(File, Shrinking, testing::Values(
	ShrinkCase{"to whole records", {}, 102 * 25, Range(0, 24)},
	ShrinkCase{"into a record", {}, 102 * 24 + 50, Range(0, 23)},
	ShrinkCase{"below the position", {}, 102 * 5, Range(0, 22)},
	ShrinkCase{"below the position, newest first", {"/R"}, 102 * 5, Range(29, 7)}),
	ByWhat());

struct PagerCase {
	const char *what;
	int calls;
	uint16_t pageLimit;
	std::string keys;
	int prompts;
	int status;
	int shown;
	bool summary;
};

class Pager : public testing::TestWithParam<PagerCase> {};

// With a limit of 22 the first prompt comes after 23 lines and later ones after 22 more. For 60
// calls, 15 are left after the second prompt; with the prompt line and the summary's 10 rows that
// makes 26, over 24, so a third prompt comes. For 55 calls it makes 21 and none is needed.
TEST_P(Pager, PromptsWhenThePageIsFull)
{
	const PagerCase &c = GetParam();
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", Records(Numbered(c.calls)))},
			   {c.keys, c.pageLimit, nullptr});
	EXPECT_EQ(r.prompts, c.prompts);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(static_cast<int>(Shown(r.screen).size()), c.shown);
	// The name stands directly before a newline only in the summary's own name row; the credits
	// line has a space after it.
	EXPECT_EQ(r.screen.find("Zelga\n") != std::string::npos, c.summary);
}

/*
 * The summary takes 10 rows: the blank and the total, a blank, the name
 * and the credits, version, build, two blanks and the key line; a page
 * that cannot hold them is prompted for before it.
 */
INSTANTIATE_TEST_SUITE_P(Pages, Pager, testing::Values(
	PagerCase{"one full page and a bit", 30, 22, "SX", 1, 0, 30, true},
	PagerCase{"three pages, the last before the summary", 60, 22, "SSSX", 3, 0, 60, true},
	PagerCase{"the summary fits the last page", 55, 22, "SSX", 2, 0, 55, true},
	PagerCase{"N during the listing", 30, 22, "N", 1, 0, 23, false},
	PagerCase{"C turns paging off", 200, 22, "CX", 1, 0, 200, true},
	PagerCase{"Enter and J and Y go on", 80, 22, "\rJYX", 3, 0, 80, true},
	PagerCase{"other keys are ignored", 30, 22, "q1 SX", 1, 0, 30, true},
	PagerCase{"no limit never prompts", 2000, 0xFFFF, "X", 0, 0, 2000, true},
	PagerCase{"a limit of 0 prompts after every line, not again before the summary", 3, 0, "SSSX", 3, 0, 3, true},
	PagerCase{"N in the summary", 20, 22, "N", 1, 0, 20, false}),
	ByWhat());

TEST(Pager, FirstPromptAfterTheTwentyThirdLine)
{
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", Records(Numbered(50)))}, {"SSX", 22, nullptr});
	// The trace keeps the colour changes that the plain screen leaves out, so this also checks how
	// the default answer is highlighted.
	std::string prompt = "{colour 7}Mas [{colour 3}S{colour 7},n,c]\n{choose}";
	size_t first = r.trace.find(prompt);
	ASSERT_NE(first, std::string::npos);
	EXPECT_EQ(Shown(r.trace.substr(0, first)), Range(0, 22));
	size_t second = r.trace.find(prompt, first + 1);
	ASSERT_NE(second, std::string::npos);
	/* The prompt line itself is the first line of the next page. */
	EXPECT_EQ(Shown(r.trace.substr(first, second - first)), Range(23, 44));
}

/*
 * The summary is one block: the prompt a full page brings comes before
 * it, on a line of its own, and never between its rows.  N there ends
 * the run with nothing more; any other answer prints it whole.
 */
TEST(Pager, PromptBeforeTheSummaryNeverInsideIt)
{
	const std::string prompt = "Mas [S,n,c]\n";
	// The range passes both full pages, at 23 and at 45 calls, and every fill of the page between
	// them. At 14 calls the summary just fits, 14 + 10 = 24; at 15 it must be prompted for.
	for (int calls = 0; calls <= 50; calls++) {
		for (const char *keys : {"SSSX", "N"}) {
			TempDir dir;
			Listed r = RunListing({dir.Write("h.dat", Records(Numbered(calls)))}, {keys, 22, nullptr});
			if (keys[0] == 'N' && calls >= 23)
				continue;  /* stopped during the listing */
			/* The page as the pager counts it: 23 lines before the first
			 * prompt, then the prompt and 22 lines. */
			int onPage = calls < 23 ? calls : 1 + (calls - 23) % 22;
			/* The key line stands where the prompt would: 24 rows hold it. */
			bool before = onPage > 1 && onPage + 10 > 24;
			// This is the offset of the summary's blank row, so a prompt right before it ends
			// exactly here.
			size_t total = r.screen.find("\n Total llamadas =");
			if (keys[0] == 'N' && before) {
				EXPECT_EQ(total, std::string::npos) << calls;
				EXPECT_EQ(r.screen.substr(r.screen.size() - prompt.size()), prompt) << calls;
				EXPECT_EQ(r.waits, 0) << calls;
				continue;
			}
			ASSERT_NE(total, std::string::npos) << calls << "\n" << r.screen;
			EXPECT_EQ(r.screen.find("Mas [", total), std::string::npos) << calls;
			// With no calls the summary starts at offset 0 and the subtraction would wrap, so the
			// size is checked first.
			bool promptJustBefore = total >= prompt.size() &&
				r.screen.compare(total - prompt.size(), prompt.size(), prompt) == 0;
			// At 23 or 45 calls the listing itself prompts after its last line, and the summary
			// then needs no prompt of its own.
			bool pageEnded = calls >= 23 && (calls - 23) % 22 == 0;
			EXPECT_EQ(promptJustBefore, before || pageEnded) << calls << "\n" << r.screen;
			EXPECT_EQ(r.waits, 1) << calls;
		}
	}
}

/*
 * On a terminal narrower than a call line each line takes two or more
 * rows, and the page counts them: a line that the page cannot hold whole
 * is prompted for first.
 */
TEST(Pager, CountsTheRowsOfWrappedLines)
{
	struct {
		const char *what;
		uint16_t width;
		std::vector<int> pages;   /* call lines between the prompts */
	} const cases[] = {
		{"80 columns: one row a line", 80, {22, 21, 21}},
		{"77 columns: the line fits its row", 77, {22, 21, 21}},
		{"76 columns: two rows a line", 76, {11, 10, 10}},
		{"40 columns: two rows a line", 40, {11, 10, 10}},
		{"26 columns: three rows a line", 26, {7, 7, 7}},
		{"20 columns: four rows a line", 20, {5, 5, 5}},
	};
	for (const auto &c : cases) {
		TempDir dir;
		// A limit of 21 gives 22 rows before the first prompt and 21 after it. A 77-byte line
		// takes 2 rows at 76 columns, so 11 calls fit and then 10. At 26 columns it takes 3 rows,
		// so 7 fit both times.
		Script s{"SSSN", 21, nullptr};
		s.width = c.width;
		Listed r = RunListing({dir.Write("h.dat", Records(Numbered(100)))}, s);
		std::vector<int> pages;
		size_t from = 0, at;
		while ((at = r.screen.find("Mas [", from)) != std::string::npos) {
			pages.push_back(static_cast<int>(Shown(r.screen.substr(from, at - from)).size()));
			from = at + 1;
		}
		// Drops the page that ends at the prompt answered with "N". If prompts were missing it
		// would add zeros, and the comparison would fail.
		pages.resize(3);
		EXPECT_EQ(pages, c.pages) << c.what;
	}
}

// An empty file leaves only the summary. The whole trace is compared, so the order of text, colour
// changes and the final wait is fixed too.
TEST(Summary, PrintsTheTotalTheBannerAndWaits)
{
	TempDir dir;
	Listed r = RunListing({dir.Write("h.dat", "")}, {"X", 22, nullptr});
	EXPECT_EQ(r.trace,
		  std::string("{cls}{colour 7}\n Total llamadas = 0\n\nZelga\n"
			      "(c) 2026 los autores de Zelga \nVersion 1.81 \n") +
			  "Compilado el " + kBuildDate + " a las " + kBuildTime + " horas\n" +
			  "{colour 3}\n\n" + std::string(24, ' ') +
			  "Pulsa una tecla para continuar\n{wait}");
	EXPECT_EQ(r.status, 0);
}

// Status 2 sets a missing argument apart from a file that cannot be opened, which gives 1. The
// message still ends with the key line and a wait.
TEST(Summary, MissingParameter)
{
	Listed r = RunListing({}, {"X", 22, nullptr});
	EXPECT_EQ(r.trace,
		  "\f\n\n\n  Error de ejecucion: FALTA PARAMETRO  .\n  Avisa al Sysop de ello"
		  "{colour 3}\n\n" + std::string(24, ' ') + "Pulsa una tecla para continuar\n{wait}");
	EXPECT_EQ(r.status, 2);
}

TEST(Summary, BuildMomentHasItsFixedForm)
{
	/* "Dec 02 2026" and "14:05:09": a zero, not a space, pads the day. */
	EXPECT_TRUE(testing::internal::RE::FullMatch(
		kBuildDate, "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-9][0-9][0-9][0-9]"))
		<< kBuildDate;
	// The seconds may start with 6 because a leap second is written as 60.
	EXPECT_TRUE(testing::internal::RE::FullMatch(kBuildTime, "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))
		<< kBuildTime;
}

struct CentreCase {
	const char *what;
	size_t length;
	size_t spaces;
};

class Centre : public testing::TestWithParam<CentreCase> {};

// The indent is (78 - length) / 2 and never below 0: 30 bytes give 24, 76 give 1 and 77 give 0.
// Text passed to printf as its format would have these percent signs read as conversions.
TEST_P(Centre, CentresOnEightyColumns)
{
	/* Percent signs print as themselves. */
	std::string text(GetParam().length, '%');
	EXPECT_EQ(Capture([&] { CentraMsg(text.c_str()); }),
		  std::string(GetParam().spaces, ' ') + text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Centre, testing::Values(
	CentreCase{"30 bytes", 30, 24}, CentreCase{"empty", 0, 39},
	CentreCase{"76 bytes, one space", 76, 1}, CentreCase{"77 bytes, none", 77, 0},
	CentreCase{"78 bytes", 78, 0}, CentreCase{"79 bytes", 79, 0},
	CentreCase{"longer than the line", 89, 0}),
	ByWhat());

} // namespace
