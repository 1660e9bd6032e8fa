/*
 * Both programs on the descriptors a BBS door host may hand them: input
 * and output left non-blocking, and output that nobody reads for a while
 * or at all.  Non-blocking input is waited for, not taken for its end;
 * non-blocking output is written whole however slowly it is read; and a
 * signal still ends a program whose output has stalled, with colour on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "on_pty.h"
#include "run_program.h"

namespace {

using named_cases::operator<<;

/* A program started with pipes for its input and output. */
struct Piped {
	pid_t pid = -1;
	int in = -1;    /* the program's standard input, our end */
	int out = -1;   /* its standard output, our end */
	int status = -1;

	Piped() = default;
	Piped(const Piped &) = delete;
	Piped &operator=(const Piped &) = delete;
	~Piped()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		for (int fd : {in, out})
			if (fd >= 0)
				close(fd);
	}

	/* nonblockingIn/Out: the program's ends are left O_NONBLOCK, as a door host may. */
	bool Start(const std::vector<std::string> &argv, bool nonblockingIn, bool nonblockingOut)
	{
		int i[2], o[2];
		if (pipe(i) != 0 || pipe(o) != 0)
			return false;
		if (nonblockingIn)
			fcntl(i[0], F_SETFL, fcntl(i[0], F_GETFL) | O_NONBLOCK);
		if (nonblockingOut)
			fcntl(o[1], F_SETFL, fcntl(o[1], F_GETFL) | O_NONBLOCK);
		/* A program that has ended early must fail the test, not kill it
		 * with a key typed into its closed input. */
		signal(SIGPIPE, SIG_IGN);
		pid = fork();
		if (pid < 0)
			return false;
		if (pid == 0) {
			signal(SIGPIPE, SIG_DFL);
			setsid();   /* no terminal: the screen is not cleared on ours */
			dup2(i[0], STDIN_FILENO);
			dup2(o[1], STDOUT_FILENO);
			for (int fd : {i[0], i[1], o[0], o[1]})
				close(fd);
			ExecArgv(argv);
		}
		close(i[0]);
		close(o[1]);
		in = i[1];
		out = o[0];
		return true;
	}

	void Type(const std::string &keys)
	{
		EXPECT_EQ(write(in, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()))
			<< "the program's input is closed";
	}

	/* Reads what comes until text shows; false if the output ends first or nothing comes for long. */
	bool ReadUntil(std::string &got, const std::string &text)
	{
		while (got.find(text) == std::string::npos)
			if (!ReadSome(got, static_cast<int>(kPtyPatience.count())))
				return false;
		return true;
	}

	/* One read of what there is, waiting at most ms; false at the end or on nothing. */
	bool ReadSome(std::string &got, int ms)
	{
		struct pollfd p = {out, POLLIN, 0};
		if (poll(&p, 1, ms) != 1)
			return false;
		char buf[4096];
		ssize_t n = read(out, buf, sizeof buf);
		if (n <= 0)
			return false;
		got.append(buf, static_cast<size_t>(n));
		return true;
	}

	/* Waits for the end, killing the program if it does not come. */
	bool End()
	{
		const auto until = std::chrono::steady_clock::now() + kPtyPatience;
		while (std::chrono::steady_clock::now() < until) {
			int st;
			pid_t r = waitpid(pid, &st, WNOHANG);
			if (r == pid) {
				status = st;
				pid = -1;
				return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	}
};

/* What each program shows and takes, as in the other end-to-end tests. */
struct Program {
	const char *what;
	std::vector<std::string> argv;   /* before the history file */
	const char *prompt, *total;
	int firstPage;                   /* calls before the first prompt */
};

const Program kPrograms[] = {
	{"Zelga", {ZELGA_BIN}, "Mas [S,n,c]", "Total llamadas", 23},
	{"Pexhost", {PEXHOST_BIN, "--lines", "24", "--color", "never", ZELGAPEX}, "More [Y,n,c]",
	 "Total calls", 21},
};

/* The same without paging, for runs that get no keys: pexhost would end at the first prompt. */
std::vector<std::string> Unpaged(std::vector<std::string> argv, bool color = false)
{
	for (std::string &a : argv) {
		if (a == "24")
			a = "0";
		if (a == "never" && color)
			a = "always";
	}
	return argv;
}

class DoorIo : public testing::TestWithParam<Program> {
protected:
	const Program &P() const { return GetParam(); }
	std::vector<std::string> Command(int calls, std::vector<std::string> argv = {})
	{
		if (argv.empty())
			argv = P().argv;
		argv.push_back(dir.Write("HISTORY.DAT", Records(Numbered(calls))));
		return argv;
	}
	TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(, DoorIo, testing::ValuesIn(kPrograms), ByWhat());

/* A key that comes late to a non-blocking input still answers the prompt. */
TEST_P(DoorIo, NonBlockingInputIsWaitedFor)
{
	Piped p;
	ASSERT_TRUE(p.Start(Command(P().firstPage + 10), true, false));
	std::string got;
	ASSERT_TRUE(p.ReadUntil(got, P().prompt)) << got;
	/* Nothing more comes while no key is there: the program waits. */
	std::string more;
	EXPECT_FALSE(p.ReadSome(more, 300)) << "went on with no key: " << more;
	p.Type("n");
	ASSERT_TRUE(p.End());
	while (p.ReadSome(got, 100))
		;
	EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << StatusText(p.status);
	/* "n" stopped the run: no call of the second page, no summary. */
	EXPECT_EQ(got.find(CallName(P().firstPage)), std::string::npos) << got;
	EXPECT_EQ(got.find(P().total), std::string::npos) << got;
}

/* Non-blocking output read slowly: all of it arrives, and the run ends well. */
TEST_P(DoorIo, NonBlockingOutputIsWrittenWhole)
{
	const int calls = 4000;   /* some 300 KB, several times a pipe's room */
	Piped p;
	ASSERT_TRUE(p.Start(Command(calls, Unpaged(P().argv)), false, true));
	close(p.in);   /* no keys: unpaged, and the last wait ends at once */
	p.in = -1;
	std::string got;
	while (p.ReadSome(got, static_cast<int>(kPtyPatience.count())))
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	ASSERT_TRUE(p.End());
	const int want = std::string(P().what) == "Zelga" ? 0 : 129;   /* the host: input ended */
	EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == want) << StatusText(p.status);
	EXPECT_NE(got.find(CallName(calls - 1)), std::string::npos) << Tail(got);
	EXPECT_NE(got.find(P().total), std::string::npos) << Tail(got);
}

/* A signal while output has stalled (nobody reads it) still ends the run, by that signal. */
struct Stall {
	const char *what;
	int signal;
};

const Stall kStalls[] = {{"Sigterm", SIGTERM}, {"Sighup", SIGHUP}, {"Sigint", SIGINT}};

class DoorStall : public testing::TestWithParam<std::tuple<Program, Stall>> {
protected:
	TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(, DoorStall,
			 testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kStalls)),
			 ByWhat());

TEST_P(DoorStall, SignalEndsARunWhoseOutputNobodyReads)
{
	const Program &prog = std::get<0>(GetParam());
	const Stall &s = std::get<1>(GetParam());
	/* Colour on, so that pexhost has a reset to send on the way out. */
	std::vector<std::string> argv = Unpaged(prog.argv, true);
	argv.push_back(dir.Write("HISTORY.DAT", Records(Numbered(4000))));
	Piped p;
	ASSERT_TRUE(p.Start(argv, false, false));
	close(p.in);
	p.in = -1;
	/* Read a little, then stop reading: the pipe fills and the writer blocks. */
	std::string got;
	ASSERT_TRUE(p.ReadUntil(got, "Call 1"));
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	ASSERT_EQ(kill(p.pid, s.signal), 0);
	ASSERT_TRUE(p.End()) << "still running " << kPtyPatience.count() << " ms after the signal";
	EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == s.signal) << StatusText(p.status);
}

} // namespace
