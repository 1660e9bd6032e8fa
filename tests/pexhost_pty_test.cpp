/*
 * What only the built pexhost does on a pseudo-terminal, running the real
 * plug-in and the probe plug-in: the screen is cleared and coloured the
 * terminal's way, unless NO_COLOR says otherwise; the screen length the
 * plug-in pages by is the terminal's, followed as the window is resized,
 * unless --lines says; a history file rewritten during a wait is read
 * afresh; a stop gives the terminal its colours back and fg takes the
 * colour up again; a plug-in that crashes, throws, calls exit or never
 * comes back ends the session with the terminal as it was.  What the host
 * does at a page prompt as zelga does (keys, the mode, stops, hang-ups,
 * every signal that ends it) is in pty_test.cpp, run for both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "on_pty.h"

namespace {

using named_cases::operator<<;

const char kPrompt[] = "More [Y,n,c]";
const char kPressKey[] = "Press a key to continue";
const char kTotal[] = "Total calls";
const char kClear[] = "\033[H\033[2J";
const char kReset[] = "\033[0m";

bool EndsWith(const std::string &s, const std::string &end)
{
	return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(PexhostPty, ClearsTheScreenAndColoursUnlessNoColor)
{
	struct {
		const char *env;   /* NO_COLOR as set, or a bare name for unset */
		bool color;
	} const cases[] = {
		{"NO_COLOR", true},
		{"NO_COLOR=", true},
		{"NO_COLOR=1", false},
	};
	for (const auto &c : cases) {
		TempDir dir;
		OnPty z;
		ASSERT_TRUE(z.Start({PEXHOST_BIN, ZELGAPEX,
				     dir.Write("HISTORY.DAT", Records(Numbered(2)))},
				    {c.env}));
		size_t end;
		ASSERT_TRUE(z.WaitFor(kPressKey, 0, end)) << c.env;
		ASSERT_TRUE(z.WaitForKeyWait()) << c.env;
		z.Send("x");
		ASSERT_TRUE(z.WaitForEnd()) << c.env;

		EXPECT_EQ(z.out.compare(0, std::strlen(kClear), kClear), 0) << c.env << "\n" << z.out;
		EXPECT_EQ(z.out.find('\f'), std::string::npos) << c.env;
		const std::string rest = z.out.substr(std::strlen(kClear));
		if (c.color) {
			/* The date's in-text code and the total line's SetColor. */
			EXPECT_NE(rest.find("\033[1;32m 1/05/1996 "), std::string::npos) << c.env;
			EXPECT_NE(rest.find("\033[0;37m\r\n Total calls = 2"), std::string::npos)
				<< c.env;
			EXPECT_TRUE(EndsWith(rest, kReset)) << c.env;
		} else {
			EXPECT_EQ(rest.find('\033'), std::string::npos) << c.env << "\n" << rest;
		}
	}
}

/*
 * Ctrl-Z at the last wait, with colour on: stopped, the terminal has its
 * own colours back; after fg the colour in force is sent again before
 * the wait goes on.
 */
TEST(PexhostPty, StoppedTheColoursAreGivenBackAndTakenUpAgain)
{
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({PEXHOST_BIN, "--color", "always", ZELGAPEX,
			     dir.Write("HISTORY.DAT", Records(Numbered(2)))},
			    {}, 0, Launch::kJob));
	size_t at;
	ASSERT_TRUE(z.WaitFor(kPressKey, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	/* The press-a-key line is the last thing coloured: cyan. */
	const std::string cyan = "\033[0;36m";
	ASSERT_NE(z.out.rfind(cyan, at), std::string::npos) << z.out;
	const size_t before = z.out.size();
	z.Send("\032");
	ASSERT_TRUE(z.WaitForState('T'));
	ASSERT_TRUE(z.WaitFor(kReset, before, at)) << "no reset on the stop:\n" << z.out.substr(before);
	ASSERT_EQ(kill(z.Pid(), SIGCONT), 0);
	size_t again;
	ASSERT_TRUE(z.WaitFor(cyan, at, again)) << "the colour not sent again:\n" << z.out.substr(at);
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("x");
	ASSERT_TRUE(z.WaitForEnd());
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0) << StatusText(z.status);
	EXPECT_TRUE(EndsWith(z.out, kReset)) << z.out.substr(at);
}

/* The drop file of a door on this terminal: DOOR32.SYS, comm type 0, node 3. */
std::string LocalDrop(const TempDir &dir)
{
	return dir.Write("DOOR32.SYS", "0\r\n0\r\n115200\r\nTest BBS\r\n7\r\nTest Caller\r\n"
				       "tester\r\n100\r\n60\r\n1\r\n3\r\n");
}

/*
 * A door writes its terminal without blocking.  Stopped, it gives the
 * terminal its blocking writes back with its mode, for the shell and what
 * it runs meanwhile; on fg it takes them again, and at the end gives
 * them back for good.
 */
TEST(PexhostPty, StoppedAsADoorTheTerminalBlocksAgain)
{
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({PEXHOST_BIN, "--color", "never", "--dropfile", LocalDrop(dir),
			     ZELGAPEX, dir.Write("HISTORY.DAT", Records(Numbered(60)))},
			    {}, 0, Launch::kJob));
	size_t at;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	EXPECT_NE(z.Flags() & O_NONBLOCK, 0) << "the door does not write without blocking";
	z.Send("\032");
	ASSERT_TRUE(z.WaitForState('T'));
	EXPECT_EQ(z.Flags() & O_NONBLOCK, 0) << "stopped, the terminal left non-blocking";
	ASSERT_EQ(kill(z.Pid(), SIGCONT), 0);
	ASSERT_TRUE(z.WaitForKeyWait());
	EXPECT_NE(z.Flags() & O_NONBLOCK, 0) << "continued, the door blocks on its terminal";
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0) << StatusText(z.status);
	EXPECT_EQ(z.Flags() & O_NONBLOCK, 0) << "left non-blocking";
}

TEST(PexhostPty, PagesByTheTerminalsRowsAsTheyChange)
{
	/* 10 rows: the first prompt after 6 calls (the title's three lines,
	 * the prompt and the row below it take the others).  Resized to 20,
	 * the next page takes 18 more; at 10 it would have taken 8. */
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({PEXHOST_BIN, "--color", "never", ZELGAPEX,
			     dir.Write("HISTORY.DAT", Records(Numbered(60)))},
			    {}, 10));
	size_t first;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, first));
	EXPECT_NE(z.out.rfind(CallName(5), first), std::string::npos) << z.out;
	EXPECT_EQ(z.out.rfind(CallName(6), first), std::string::npos) << z.out;
	ASSERT_TRUE(z.WaitForKeyWait());
	/* The signal is sent before the key is typed, so it is taken before
	 * the key is read. */
	z.Resize(20);
	z.Send("s");
	size_t second;
	ASSERT_TRUE(z.WaitFor(kPrompt, first + 1, second));
	EXPECT_NE(z.out.rfind(CallName(23), second), std::string::npos) << z.out.substr(first);
	EXPECT_EQ(z.out.rfind(CallName(24), second), std::string::npos) << z.out.substr(first);
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
}

TEST(PexhostPty, HistoryCutShortDuringAWait)
{
	/* The sysop's mailer may rewrite the file while the caller reads a
	 * page: what the host read ahead of it is not listed. */
	TempDir dir;
	const std::vector<Call> calls = Numbered(100);
	const std::string path = dir.Write("HISTORY.DAT", Records(calls));
	OnPty z;
	ASSERT_TRUE(z.Start({PEXHOST_BIN, "--color", "never", ZELGAPEX, path}));
	size_t prompt;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, prompt));
	ASSERT_TRUE(z.WaitForKeyWait());
	dir.Write("HISTORY.DAT", Records(std::vector<Call>(calls.begin(), calls.begin() + 30)));
	z.Send("c");
	size_t total;
	ASSERT_TRUE(z.WaitFor(kTotal, prompt, total));
	EXPECT_NE(z.out.find(CallName(29), prompt), std::string::npos) << z.out.substr(prompt);
	EXPECT_EQ(z.out.find(CallName(30), prompt), std::string::npos) << z.out.substr(prompt);
	EXPECT_EQ(z.out.compare(total, 17, "Total calls = 30\r"), 0) << z.out.substr(total);
}

TEST(PexhostPty, ScreenLengthInTheHostRecord)
{
	struct {
		const char *what;
		unsigned short rows;   /* 0: the pty does not say */
		const char *lines;     /* --lines, or null */
		const char *before, *after;   /* the field before and after a resize to 40 */
	} const cases[] = {
		{"the terminal's", 30, nullptr, "lines=30", "lines=40"},
		{"24 when the terminal does not say", 0, nullptr, "lines=24", "lines=40"},
		{"--lines wins", 30, "7", "lines=7", "lines=7"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> argv = {PEXHOST_BIN};
		if (c.lines)
			argv.insert(argv.end(), {"--lines", c.lines});
		argv.insert(argv.end(), {PROBE_PLUGIN, "lines", "key", "lines"});
		OnPty z;
		ASSERT_TRUE(z.Start(argv, {}, c.rows)) << c.what;
		size_t first;
		ASSERT_TRUE(z.WaitFor(std::string(c.before) + "\r\n", 0, first)) << c.what;
		ASSERT_TRUE(z.WaitForKeyWait()) << c.what;
		z.Resize(40);
		z.Send("x");
		ASSERT_TRUE(z.WaitForEnd()) << c.what;
		EXPECT_EQ(z.out.substr(first), std::string(c.before) + "\r\n" + c.after + "\r\n")
			<< c.what;
		EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0)
			<< c.what << ": " << StatusText(z.status);
	}
}

/*
 * A plug-in that breaks the rules, run as a door on the terminal (which
 * the door writes without blocking): the session ends as the status
 * says, the caller told what the host tells at that end, the sysop told
 * on standard error, and the terminal left as it was found: its mode,
 * its colours, and its open file's flags (left non-blocking, the next
 * program's reads fail).  A plug-in that never comes back is stopped 5
 * seconds after the limit; the test waits for that, with room to spare.
 */
struct Rogue {
	const char *what;
	std::vector<std::string> options;   /* the host's */
	std::vector<std::string> words;     /* the rogue plug-in's */
	int exitStatus;                     /* 0: ended by signal */
	int signal;
	const char *caller;                 /* the caller's last line, or null */
	const char *sysop;                  /* in the sysop's line, or null */
};

const char kTimeUp[] = "Your time is up.";
const char kIdleEnd[] = "No key was pressed for too long: the session ends.";

const Rogue kRogues[] = {
	{"Crashes", {}, {"crash"}, 0, SIGSEGV, nullptr, nullptr},
	{"Aborts", {}, {"abort"}, 0, SIGABRT, nullptr, nullptr},
	{"Throws", {}, {"throw"}, 70, 0, nullptr,
	 "pexhost: the plug-in let an exception out of pex_main\n"},
	{"CallsExit", {}, {"exit:3"}, 70, 0, nullptr,
	 "pexhost: the plug-in called exit instead of returning\n"},
	{"SpinsPastTheTime", {"--time-left", "0"}, {"spin"}, 124, 0, kTimeUp,
	 "pexhost: node 3, Test Caller: the caller's time is up, and the plug-in did not return "
	 "within 5 seconds\n"},
	{"SleepsPastTheTime", {"--time-left", "0"}, {"sleep"}, 124, 0, kTimeUp,
	 "the plug-in did not return"},
	{"SpinsPastTheIdleLimit", {"--idle", "1"}, {"spin"}, 124, 0, kIdleEnd,
	 "pexhost: node 3, Test Caller: the plug-in called no host function for 1 seconds, and "
	 "did not return within 5 seconds more\n"},
	{"SleepsPastTheIdleLimit", {"--idle", "1"}, {"sleep"}, 124, 0, kIdleEnd,
	 "did not return"},
};

/* Ample for the backstop's 5 seconds after a 1-second limit. */
constexpr std::chrono::milliseconds kRoguePatience{30000};

std::string ReadFile(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

class PexhostRogue : public testing::TestWithParam<Rogue> {
protected:
	TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(, PexhostRogue, testing::ValuesIn(kRogues), ByWhat());

TEST_P(PexhostRogue, EndsTheSessionWithTheTerminalAsFound)
{
	const Rogue &r = GetParam();
	const std::string drop = LocalDrop(dir);
	const std::string err = dir.Write("stderr", "");
	/* Standard error to a file of its own: the sysop's, apart from the caller's screen. */
	std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", err,
					 PEXHOST_BIN, "--color", "always", "--dropfile", drop};
	argv.insert(argv.end(), r.options.begin(), r.options.end());
	argv.insert(argv.end(), {ROGUE_PLUGIN, "color:2", "say:before"});
	argv.insert(argv.end(), r.words.begin(), r.words.end());
	OnPty z;
	/* The faults are the plug-in's, not AddressSanitizer's to report. */
	ASSERT_TRUE(z.Start(argv, {"ASAN_OPTIONS=handle_segv=0:handle_abort=0"}));
	ASSERT_TRUE(z.WaitForEnd(kRoguePatience));

	if (r.exitStatus) {
		EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == r.exitStatus)
			<< StatusText(z.status) << "\n" << z.out;
	} else {
		EXPECT_TRUE(WIFSIGNALED(z.status) && WTERMSIG(z.status) == r.signal)
			<< StatusText(z.status) << "\n" << z.out;
	}
	ExpectSameMode(z.before, z.Mode());
	EXPECT_EQ(z.Flags() & O_NONBLOCK, 0) << "left non-blocking";
	EXPECT_TRUE(EndsWith(z.out, kReset)) << z.out;
	if (r.caller) {
		EXPECT_NE(z.out.find(std::string("\r\n") + r.caller + "\r\n"), std::string::npos)
			<< z.out;
	}
	const std::string said = ReadFile(err);
	if (r.sysop) {
		EXPECT_NE(said.find(r.sysop), std::string::npos) << "said: " << said;
		EXPECT_EQ(z.out.find(r.sysop), std::string::npos) << "on the caller's screen";
	}
}

} // namespace
