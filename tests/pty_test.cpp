/*
 * Both programs on a pseudo-terminal, as a user at a terminal runs them:
 * zelga, and pexhost entering the plug-in.  Every test here runs once for
 * each (its cases named Zelga_... and Pexhost_...), since what a program
 * paging this way must do at a page prompt is the same for both: a key is
 * taken alone, without Enter and without echo, and cursor and function
 * keys answer nothing; however the run ends (the summary, "n", Ctrl-C
 * typed, INT, TERM or HUP sent, every other signal that ends a program,
 * pexhost then a door) the terminal is left in exactly the mode it was
 * found in, its flags too, the colours reset (Ctrl-\\ and QUIT included); Ctrl-Z and fg give the terminal
 * back and take the wait up again, wherever the stop lands; the terminal
 * going away ends the run at once; keys typed in bursts each answer one
 * prompt.  What only the host does on a terminal is in
 * pexhost_pty_test.cpp.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "on_pty.h"

namespace {

using named_cases::operator<<;

/* A paging program as the tests run it, on a history file of Numbered() calls. */
struct Program {
	const char *what;
	std::vector<std::string> argv;         /* before the history file; no colour */
	std::vector<std::string> colorArgv;   /* the same with colour on, where it has colour */
	const char *prompt;                    /* the page prompt, without colour */
	const char *colorPrompt;              /* what shows of it before any colour code */
	const char *colorEnd;                 /* what a run with colour on ends with */
	const char *pressKey, *total;
	int firstPage, perPage;                /* calls on the first page, and on each after it */
	bool door;                             /* runs as a BBS door on the terminal, given a drop file */

	int LastOn(int page) const { return firstPage - 1 + perPage * (page - 1); }
};

const Program kPrograms[] = {
	/* 23 calls before the first prompt, 22 on each page after it. */
	{"Zelga", {ZELGA_BIN}, {ZELGA_BIN}, "Mas [S,n,c]", "Mas [S,n,c]", "",
	 "Pulsa una tecla para continuar", "Total llamadas", 23, 22, false},
	/* The pty does not say its size: 24 lines, 20 calls on the first page
	 * (after the title's three) and 22 on each after it.  With colour off
	 * each name stands plain; with it on, a colour code follows the
	 * prompt's "[". */
	{"Pexhost", {PEXHOST_BIN, "--color", "never", ZELGAPEX},
	 {PEXHOST_BIN, "--color", "always", ZELGAPEX}, "More [Y,n,c]", "More [", "\033[0m",
	 "Press a key to continue", "Total calls", 20, 22, true},
};

/* Enough calls for more pages than any case shows. */
constexpr int kManyCalls = 150;

/* argv followed by a fresh history file of `calls` calls in dir. */
std::vector<std::string> Command(std::vector<std::string> argv, const TempDir &dir, int calls)
{
	argv.push_back(dir.Write("HISTORY.DAT", Records(Numbered(calls))));
	return argv;
}

bool EndsWith(const std::string &s, const std::string &end)
{
	return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

size_t Count(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
		n++;
	return n;
}

/* The n-th (from 1) showing of text. */
testing::AssertionResult WaitForShowing(OnPty &z, const std::string &text, int n, size_t &at)
{
	size_t from = 0;
	for (int i = 1; i <= n; i++) {
		testing::AssertionResult r = z.WaitFor(text, from, at);
		if (!r)
			return r << "(showing " << i << " of " << n << ")";
		from = at + 1;
	}
	return testing::AssertionSuccess();
}

/*
 * The run showed `pages` pages and no more: every call on them once and
 * in order, and the prompt once after each page's last call (none twice
 * for a page, none lost).
 */
void ExpectPages(const Program &p, const std::string &out, int pages)
{
	const int last = p.LastOn(pages);
	std::vector<size_t> call;
	size_t at = 0;
	for (int n = 0; n <= last; n++) {
		at = out.find(CallName(n), at);
		if (at == std::string::npos) {
			ADD_FAILURE() << CallName(n) << "missing or out of order:\n" << Tail(out);
			return;
		}
		call.push_back(at);
	}
	/* All found in order, and no line of a call more than that. */
	EXPECT_EQ(Count(out, "Call "), call.size()) << "a call twice or past the last page:\n"
						   << Tail(out);
	std::vector<size_t> prompt;
	for (at = out.find(p.prompt); at != std::string::npos; at = out.find(p.prompt, at + 1))
		prompt.push_back(at);
	ASSERT_EQ(prompt.size(), static_cast<size_t>(pages)) << Tail(out);
	for (int page = 1; page <= pages; page++) {
		const int end = p.LastOn(page);
		EXPECT_LT(call[static_cast<size_t>(end)], prompt[static_cast<size_t>(page - 1)])
			<< "page " << page;
		if (end < last) {
			EXPECT_GT(call[static_cast<size_t>(end + 1)], prompt[static_cast<size_t>(page - 1)])
				<< "page " << page;
		}
	}
}

/* A prompt shown again after a stop: on a line of its own, after the shell's. */
std::string ShownAgain(const Program &p)
{
	return "\r\r\n" + std::string(p.prompt) + "\r\n";
}

std::string WithoutShownAgain(const Program &p, std::string out)
{
	const std::string again = ShownAgain(p);
	for (size_t at; (at = out.find(again)) != std::string::npos;)
		out.erase(at, again.size());
	return out;
}

void ExpectExitZero(const OnPty &z)
{
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0)
		<< StatusText(z.status) << "\n" << Tail(z.out);
}

/*
 * Output held back with the terminal's own flow control: at the prompt
 * ^S stops the output and the key answers, so the next page is still
 * being written (the writer blocked) once the wait has given the mode
 * back.  ^Q lets it go on.
 */
testing::AssertionResult AnswerAndHoldTheNextPage(OnPty &z, const std::string &key)
{
	z.Send("\023" + key);
	return z.WaitForMode(z.before, true);
}

const char kLetOutputGo[] = "\021";

/* A test run once for each program. */
class Pty : public testing::TestWithParam<Program> {
protected:
	const Program &P() const { return GetParam(); }
	TempDir dir;
};

/* A table of cases run for each program. */
template <typename Case>
class PtyCase : public testing::TestWithParam<std::tuple<Program, Case>> {
protected:
	const Program &P() const { return std::get<0>(this->GetParam()); }
	const Case &C() const { return std::get<1>(this->GetParam()); }
	TempDir dir;
};

/* Every case of a table, for each program. */
template <typename Case, size_t N>
auto ForEachProgram(const Case (&cases)[N])
{
	return testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(cases));
}

INSTANTIATE_TEST_SUITE_P(, Pty, testing::ValuesIn(kPrograms), ByWhat());

TEST_P(Pty, KeyAtThePromptIsTakenAloneAndNotEchoed)
{
	/* One page prompt, then the last calls and the summary. */
	const int calls = P().LastOn(1) + 1 + 7;
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, calls)));

	size_t prompt;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, prompt));
	EXPECT_NE(z.out.rfind(CallName(P().LastOn(1)), prompt), std::string::npos) << z.out;
	EXPECT_EQ(z.out.rfind(CallName(P().LastOn(1) + 1), prompt), std::string::npos) << z.out;
	ASSERT_TRUE(z.WaitForKeyWait());

	/* No newline: a canonical read would never return, and the run would
	 * stop here until the timeout. */
	z.Send("s");
	const size_t after = prompt + std::strlen(P().prompt);
	size_t end;
	ASSERT_TRUE(z.WaitFor(P().pressKey, after, end));

	/* The rest of the listing, up to the summary, holds no "s" of its own. */
	size_t total;
	ASSERT_TRUE(z.WaitFor(P().total, after, total));
	const std::string rest = z.out.substr(after, total - after);
	EXPECT_NE(rest.find(CallName(calls - 1)), std::string::npos) << rest;
	EXPECT_EQ(rest.find('s'), std::string::npos) << "echoed:\n" << rest;
	/* The press-a-key wait left open is ended by ~OnPty. */
}

TEST_P(Pty, CursorAndFunctionKeysAreNotAnswers)
{
	/* Prompts after the third page too: had any key below answered, "s"
	 * and "n" would have met later prompts. */
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, P().LastOn(3) + 11)));
	size_t first;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, first));
	ASSERT_TRUE(z.WaitForKeyWait());

	/* Right arrow ends in "C", F4 in "S", Ctrl-Right in "C", Alt-N in "n":
	 * read byte by byte they would answer the prompt. */
	z.Send("\033[C\033OS\033[1;5C\033n");
	z.Send("s");
	const size_t after = first + std::strlen(P().prompt);
	size_t second;
	ASSERT_TRUE(z.WaitFor(P().prompt, after, second));
	/* The page between holds no "s" of its own. */
	EXPECT_EQ(z.out.substr(after, second - after).find('s'), std::string::npos)
		<< "echoed:\n" << z.out.substr(after, second - after);
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());

	ExpectExitZero(z);
	/* The two pages and nothing after the second prompt, no summary either. */
	ExpectPages(P(), z.out, 2);
	EXPECT_EQ(z.out.find(P().total), std::string::npos) << Tail(z.out);
}

/*
 * A character typed in UTF-8 is one key: at a page prompt it answers
 * nothing, and at the last wait it is taken whole, nothing of it left on
 * the terminal for the shell to read after the run.
 */
TEST_P(Pty, Utf8CharacterIsOneKey)
{
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, P().LastOn(1) + 1)));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	/* n with a tilde, a euro sign, a musical G clef: 2, 3 and 4 bytes. */
	z.Send("\xc3\xb1\xe2\x82\xac\xf0\x9d\x84\x9e");
	z.Send("s");
	ASSERT_TRUE(z.WaitFor(P().pressKey, at, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("\xc3\xb1");
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(P(), z.out, 1);
	EXPECT_EQ(z.Unread(), 0u) << "left for the shell";
}

/* A way out of a run stopped at the page prompt. */
struct WayOut {
	const char *what;
	const char *keys;    /* typed at the prompt, or nullptr to send `signal` */
	int signal;
	bool summary;        /* the run goes on to the press-a-key wait */
	int killedBy;        /* 0: exits with status 0 */
};

const WayOut kWaysOut[] = {
	{"Summary", "s", 0, true, 0},
	{"No", "n", 0, false, 0},
	/* The terminal itself must still turn ^C into SIGINT. */
	{"CtrlC", "\003", 0, false, SIGINT},
	{"Sigint", nullptr, SIGINT, false, SIGINT},
	{"Sigterm", nullptr, SIGTERM, false, SIGTERM},
	/* Sent, the terminal still there: the mode can be put back. */
	{"Sighup", nullptr, SIGHUP, false, SIGHUP},
	/* Ctrl-\ typed and QUIT sent end the run as Ctrl-C does. */
	{"CtrlBackslash", "\034", 0, false, SIGQUIT},
	{"Sigquit", nullptr, SIGQUIT, false, SIGQUIT},
};

using PtyWayOut = PtyCase<WayOut>;

INSTANTIATE_TEST_SUITE_P(, PtyWayOut, ForEachProgram(kWaysOut), ByWhat());

TEST_P(PtyWayOut, LeavesTheModeAndColoursAsTheyWere)
{
	const WayOut &w = C();
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().colorArgv, dir, 30)));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().colorPrompt, 0, at));
	/* Also makes the signal land inside the wait, where the mode is changed. */
	ASSERT_TRUE(z.WaitForKeyWait());
	if (w.keys)
		z.Send(w.keys);
	else
		ASSERT_EQ(kill(z.Pid(), w.signal), 0);

	if (w.summary) {
		size_t end;
		ASSERT_TRUE(z.WaitFor(P().pressKey, at, end));
		/* The text comes after the prompt's wait is over, so the mode
		 * seen now is the new wait's. */
		ASSERT_TRUE(z.WaitForKeyWait());
		z.Send("x");
	}
	ASSERT_TRUE(z.WaitForEnd());

	if (w.killedBy) {
		EXPECT_TRUE(WIFSIGNALED(z.status) && WTERMSIG(z.status) == w.killedBy)
			<< StatusText(z.status);
	} else {
		EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0)
			<< StatusText(z.status) << "\n" << z.out;
	}
	ExpectSameMode(z.before, z.Mode());
	EXPECT_TRUE(EndsWith(z.out, P().colorEnd)) << z.out.substr(at);
}

/*
 * Every signal whose default ends the program, sent at the page prompt:
 * the run ends by that signal (the shell's 128+n), and the terminal is
 * as it was found: its mode, its colours, and, for pexhost as a door on
 * it, its open file's flags (the door writes it without blocking; left
 * so, the next program's read fails with EAGAIN).  The faults a crash
 * raises are sent as well, handled with AddressSanitizer's own handlers
 * off (the environment below), so that the build with it shows the same.
 */
struct Ending {
	const char *what;
	int signal;
};

const Ending kEndings[] = {
	{"Sighup", SIGHUP},     {"Sigint", SIGINT},       {"Sigquit", SIGQUIT},
	{"Sigterm", SIGTERM},   {"Sigusr1", SIGUSR1},     {"Sigusr2", SIGUSR2},
	{"Sigalrm", SIGALRM},   {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF},
	{"Sigxcpu", SIGXCPU},   {"Sigxfsz", SIGXFSZ},     {"Sigio", SIGIO},
	{"Sigpwr", SIGPWR},     {"Sigstkflt", SIGSTKFLT}, {"Sigrtmin", SIGRTMIN},
	{"Sigrtmax", SIGRTMAX}, {"Sigsegv", SIGSEGV},     {"Sigbus", SIGBUS},
	{"Sigfpe", SIGFPE},     {"Sigill", SIGILL},       {"Sigabrt", SIGABRT},
	{"Sigtrap", SIGTRAP},   {"Sigsys", SIGSYS},
};

const char kNoSanitizerFaults[] =
	"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";

/* argv with a drop file that makes a door of the program, where it takes one. */
std::vector<std::string> AsDoor(const Program &p, std::vector<std::string> argv, const TempDir &dir)
{
	if (p.door) {
		const std::string drop = dir.Write(
			"DOOR32.SYS",
			"0\r\n0\r\n115200\r\nTest BBS\r\n7\r\nTest Caller\r\ntester\r\n100\r\n"
			"60\r\n1\r\n3\r\n");
		argv.insert(argv.begin() + 1, {"--dropfile", drop});
	}
	return argv;
}

using PtyEnding = PtyCase<Ending>;

INSTANTIATE_TEST_SUITE_P(, PtyEnding, ForEachProgram(kEndings), ByWhat());

TEST_P(PtyEnding, EndsByTheSignalWithTheTerminalAsFound)
{
	OnPty z;
	ASSERT_TRUE(z.Start(AsDoor(P(), Command(P().colorArgv, dir, 30), dir), {kNoSanitizerFaults}));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().colorPrompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	const int flags = z.Flags();
	ASSERT_EQ(kill(z.Pid(), C().signal), 0);
	ASSERT_TRUE(z.WaitForEnd());

	EXPECT_TRUE(WIFSIGNALED(z.status) && WTERMSIG(z.status) == C().signal)
		<< StatusText(z.status) << "\n" << Tail(z.out);
	ExpectSameMode(z.before, z.Mode());
	EXPECT_EQ(z.Flags() & O_NONBLOCK, 0) << "left non-blocking";
	if (P().door) {
		EXPECT_NE(flags & O_NONBLOCK, 0) << "the door did not write without blocking";
	}
	EXPECT_TRUE(EndsWith(z.out, P().colorEnd)) << z.out.substr(at);
}

/* Keys typed faster than the pages come: each answers one prompt, in order. */
struct Burst {
	const char *what;
	const char *atPrompt;      /* one write at the first prompt */
	const char *whileWriting;  /* one write while the next page is held back, or null */
	int pages;                 /* the pages shown; an "n" ends the run at the last */
};

const Burst kBursts[] = {
	/* The "n" arrives with the "s", in the raw mode of the first wait,
	 * and must outlast the mode's return between the waits. */
	{"NextThenNo", "sn", nullptr, 2},
	/* Three prompts answered at once; the run then waits at the fourth. */
	{"SeveralNext", "sss", nullptr, 4},
	/* Typed while the terminal is in its own mode between waits. */
	{"WhileAPageIsWritten", "s", "sn", 3},
};

using PtyBurst = PtyCase<Burst>;

INSTANTIATE_TEST_SUITE_P(, PtyBurst, ForEachProgram(kBursts), ByWhat());

TEST_P(PtyBurst, EachKeyAnswersOnePrompt)
{
	const Burst &b = C();
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, kManyCalls)));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	std::string typed = b.atPrompt;
	if (b.whileWriting) {
		ASSERT_TRUE(AnswerAndHoldTheNextPage(z, b.atPrompt));
		z.Send(b.whileWriting);
		z.Send(kLetOutputGo);
		typed += b.whileWriting;
	} else {
		z.Send(b.atPrompt);
	}
	if (typed.back() != 'n') {
		ASSERT_TRUE(WaitForShowing(z, P().prompt, b.pages, at));
		ASSERT_TRUE(z.WaitForKeyWait());
		z.Send("n");
	}
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(P(), z.out, b.pages);
	ExpectSameMode(z.before, z.Mode());
}

/* Ctrl-Z or SIGTSTP at the page prompt, then fg. */
struct Stop {
	const char *what;
	Launch launch;
	bool typed;         /* ^Z typed, else SIGTSTP sent */
	bool whileWriting;  /* stopped while the next page is written, not in a wait */
	bool shellMode;     /* a shell sets its own mode while the job is stopped */
};

const Stop kStops[] = {
	{"CtrlZ", Launch::kJob, true, false, false},
	{"Sigtstp", Launch::kJob, false, false, false},
	/* A line editor's mode while stopped: the wait is taken up from
	 * it, and it is the mode given back. */
	{"ShellModeWhileStopped", Launch::kJob, false, false, true},
	{"WhileAPageIsWritten", Launch::kJob, false, true, false},
	/* Never stopped: the wait just goes on, still raw. */
	{"OrphanedGroup", Launch::kSessionLeader, false, false, false},
};

/* Canonical like the mode found, but not it: erase DEL, echo of controls. */
struct termios ShellMode(const struct termios &from)
{
	struct termios t = from;
	t.c_lflag |= ECHOCTL;
	t.c_cc[VERASE] = 0177;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	return t;
}

using PtyStop = PtyCase<Stop>;

INSTANTIATE_TEST_SUITE_P(, PtyStop, ForEachProgram(kStops), ByWhat());

TEST_P(PtyStop, StoppedTheModeIsGivenBackAndTheWaitGoesOn)
{
	const Stop &s = C();
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, kManyCalls), {}, 0, s.launch));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	if (s.whileWriting) {
		ASSERT_TRUE(AnswerAndHoldTheNextPage(z, "s"));
	}
	if (s.typed) {
		z.Send("\032");
	} else {
		ASSERT_EQ(kill(z.Pid(), SIGTSTP), 0);
	}

	struct termios after = z.before;
	if (s.launch == Launch::kJob) {
		ASSERT_TRUE(z.WaitForState('T'));
		/* Stopped, the terminal is the user's again. */
		ExpectSameMode(z.before, z.Mode());
		if (s.shellMode) {
			after = ShellMode(z.before);
			z.SetMode(after);
		}
		ASSERT_EQ(kill(z.Pid(), SIGCONT), 0);
	} else {
		ASSERT_TRUE(z.WaitUntilTaken(SIGTSTP));
		EXPECT_NE(z.State(), 'T');
	}
	if (s.whileWriting)
		z.Send(kLetOutputGo);

	/* Stopped in a wait, the prompt is shown again on a new line (the
	 * shell has written over the screen meanwhile). */
	if (s.launch == Launch::kJob && !s.whileWriting) {
		size_t again;
		ASSERT_TRUE(z.WaitFor(ShownAgain(P()), at, again));
	}

	/* The same wait taken up again (or the next one reached), raw: a key
	 * without Enter answers it. */
	const int stoppedAt = s.whileWriting ? 2 : 1;
	ASSERT_TRUE(WaitForShowing(z, P().prompt, stoppedAt, at));
	ASSERT_TRUE(z.WaitForMode(after, false));
	z.Send("s");
	const int again = s.launch == Launch::kJob && !s.whileWriting ? 1 : 0;
	ASSERT_TRUE(WaitForShowing(z, P().prompt, stoppedAt + 1 + again, at));
	ASSERT_TRUE(z.WaitForMode(after, false));
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(P(), WithoutShownAgain(P(), z.out), stoppedAt + 1);
	ExpectSameMode(after, z.Mode());
}

/*
 * Stops landing anywhere around the key waits: each key is followed by
 * SIGTSTP after a delay swept over the time the program takes to read
 * it, give the mode back, write the next page and take the raw mode up
 * again, so that some stops fall between a change of mode and the
 * program's note of it.  Stopped, the terminal must be the user's every
 * time; continued, no key is lost or taken twice.  A fault here shows
 * in most runs, not all: the windows are microseconds wide.
 */
TEST_P(Pty, StoppedAroundTheModeSwitchesTheModeIsGivenBack)
{
	const int pages = 300;
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, P().firstPage + P().perPage * pages), {}, 0,
			    Launch::kJob));
	int wrong = 0, first = 0;
	size_t at = 0;
	for (int page = 1; page < pages; page++) {
		ASSERT_TRUE(z.WaitFor(P().prompt, at ? at + 1 : 0, at));
		ASSERT_TRUE(z.WaitForKeyWait());
		z.Send("s");
		const auto from = std::chrono::steady_clock::now();
		while (std::chrono::steady_clock::now() - from < std::chrono::microseconds(page % 80))
			;
		ASSERT_EQ(kill(z.Pid(), SIGTSTP), 0);
		ASSERT_TRUE(z.WaitForState('T'));
		if (!SameMode(z.before, z.Mode()) && wrong++ == 0)
			first = page;
		ASSERT_EQ(kill(z.Pid(), SIGCONT), 0);
	}
	EXPECT_EQ(wrong, 0) << "stopped with the terminal not as found, first after the key at prompt "
			    << first;
	ASSERT_TRUE(z.WaitFor(P().prompt, at + 1, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(P(), WithoutShownAgain(P(), z.out), pages);
	ExpectSameMode(z.before, z.Mode());
}

/* The terminal going away at the page prompt (the master closed). */
struct HangUpCase {
	const char *what;
	Launch launch;
};

const HangUpCase kHangUps[] = {
	/* SIGHUP from the kernel, and input ended. */
	{"SessionLeader", Launch::kSessionLeader},
	/* Input ended only: the shell takes the hang-up. */
	{"JobOfAShell", Launch::kJob},
};

/* Far more than a program that ends on the hang-up needs, far less than one spinning. */
constexpr std::chrono::milliseconds kHangUpCpu{200};

using PtyHangUp = PtyCase<HangUpCase>;

INSTANTIATE_TEST_SUITE_P(, PtyHangUp, ForEachProgram(kHangUps), ByWhat());

TEST_P(PtyHangUp, TerminalGoingAwayEndsTheRunAtOnce)
{
	OnPty z;
	ASSERT_TRUE(z.Start(Command(P().argv, dir, kManyCalls), {}, 0, C().launch));
	size_t at;
	ASSERT_TRUE(z.WaitFor(P().prompt, 0, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	const auto from = std::chrono::steady_clock::now();
	z.HangUp();
	ASSERT_TRUE(z.WaitForEnd());
	const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - from);
	/* Input ending (129) or the hang-up signal (128 + 1): either is 129 to a shell. */
	EXPECT_TRUE((WIFEXITED(z.status) && WEXITSTATUS(z.status) == 129) ||
		    (WIFSIGNALED(z.status) && WTERMSIG(z.status) == SIGHUP))
		<< StatusText(z.status);
	EXPECT_LT(z.Cpu(), kHangUpCpu) << "CPU time of the whole run";
	std::printf("[ hang-up  ] %s: ended %lld ms after, %lld us CPU in all, %s\n",
		    NameOf(GetParam()).c_str(), static_cast<long long>(wall.count()),
		    static_cast<long long>(z.Cpu().count()), StatusText(z.status).c_str());
}

} // namespace
