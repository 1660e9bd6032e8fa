/*
 * The built zelga on a pseudo-terminal, run as a user at a terminal runs
 * it: the child is a session leader whose controlling terminal, standard
 * input, output and error are the pty's slave.  The tests show that a key
 * at the page prompt is taken alone, without Enter and without echo, and
 * that cursor and function keys answer nothing, and that however the run
 * ends (the summary, "n", Ctrl-C typed, SIGINT sent) the terminal is left
 * in exactly the mode it was found in.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Far beyond any honest wait, so that only a hang trips it. */
constexpr std::chrono::milliseconds kPatience{5000};

const char kPrompt[] = "Mas [S,n,c]";
const char kPressKey[] = "Pulsa una tecla para continuar";
const char kTotal[] = "Total llamadas";

/* 30 calls: one page prompt after the first 23 lines, then the summary. */
constexpr int kCalls = 30;

/*
 * Canonical with echo, but with values a fixed "sane" mode would not have
 * (erase ^H, VMIN 3, VTIME 7): only putting back what was found passes.
 */
void SetKnownMode(int fd, struct termios &mode)
{
	struct termios t;
	std::memset(&t, 0, sizeof t);
	t.c_iflag = BRKINT | ICRNL | IXON;
	t.c_oflag = OPOST | ONLCR;
	t.c_cflag = CS8 | CREAD;
	t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
	t.c_cc[VINTR] = 003;
	t.c_cc[VQUIT] = 034;
	t.c_cc[VERASE] = 010;
	t.c_cc[VKILL] = 025;
	t.c_cc[VEOF] = 004;
	t.c_cc[VSTART] = 021;
	t.c_cc[VSTOP] = 023;
	t.c_cc[VSUSP] = 032;
	t.c_cc[VMIN] = 3;
	t.c_cc[VTIME] = 7;
	cfsetispeed(&t, B38400);
	cfsetospeed(&t, B38400);
	tcsetattr(fd, TCSANOW, &t);
	/* What the driver kept is the reference, not what was asked for. */
	tcgetattr(fd, &mode);
}

bool SameMode(const struct termios &a, const struct termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
	       a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void ExpectSameMode(const struct termios &want, const struct termios &got)
{
	EXPECT_EQ(want.c_iflag, got.c_iflag) << "c_iflag";
	EXPECT_EQ(want.c_oflag, got.c_oflag) << "c_oflag";
	EXPECT_EQ(want.c_cflag, got.c_cflag) << "c_cflag";
	EXPECT_EQ(want.c_lflag, got.c_lflag) << "c_lflag";
	for (size_t i = 0; i < NCCS; i++)
		EXPECT_EQ(want.c_cc[i], got.c_cc[i]) << "c_cc[" << i << "]";
}

std::string StatusText(int status)
{
	if (WIFEXITED(status))
		return "exit " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return std::string("signal ") + strsignal(WTERMSIG(status));
	return "status " + std::to_string(status);
}

/* One run of zelga on a fresh pty, killed and reaped if a test gives up. */
class OnPty {
public:
	std::string out;        /* everything read from the master */
	struct termios before;  /* the mode the child was started in */
	int status = 0;

	~OnPty()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (master >= 0)
			close(master);
		if (slave >= 0)
			close(slave);
	}

	testing::AssertionResult Start(const std::string &history)
	{
		if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
			return testing::AssertionFailure() << "openpty: " << std::strerror(errno);
		fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
		fcntl(master, F_SETFD, FD_CLOEXEC);
		SetKnownMode(slave, before);

		/* Built before fork: the child may only make async-signal-safe calls. */
		std::string bin = ZELGA_BIN;
		char *argv[] = {&bin[0], const_cast<char *>(history.c_str()), nullptr};
		pid = fork();
		if (pid < 0)
			return testing::AssertionFailure() << "fork: " << std::strerror(errno);
		if (pid == 0) {
			setsid();
			if (ioctl(slave, TIOCSCTTY, 0) != 0)
				_exit(126);
			dup2(slave, STDIN_FILENO);
			dup2(slave, STDOUT_FILENO);
			dup2(slave, STDERR_FILENO);
			if (slave > STDERR_FILENO)
				close(slave);
			/* zelga leaves alone a signal ignored by whoever started it,
			 * and a runner started in the background may ignore INT. */
			struct sigaction dfl;
			std::memset(&dfl, 0, sizeof dfl);
			dfl.sa_handler = SIG_DFL;
			for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
				sigaction(sig, &dfl, nullptr);
			sigset_t none;
			sigemptyset(&none);
			sigprocmask(SIG_SETMASK, &none, nullptr);
			execv(argv[0], argv);
			_exit(127);
		}
		/* The slave stays open here so that its mode can still be read
		 * once the child is gone. */
		return testing::AssertionSuccess();
	}

	pid_t Pid() const { return pid; }

	void Send(const std::string &keys)
	{
		size_t sent = 0;
		while (sent < keys.size()) {
			ssize_t n = write(master, keys.data() + sent, keys.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			else if (n < 0 && errno != EINTR && errno != EAGAIN)
				return;
		}
	}

	struct termios Mode() const
	{
		struct termios t;
		std::memset(&t, 0, sizeof t);
		tcgetattr(slave, &t);
		return t;
	}

	/* The text's position in the output, searched from `from`. */
	testing::AssertionResult WaitFor(const std::string &text, size_t from, size_t &at)
	{
		return Until([&] { return (at = out.find(text, from)) != std::string::npos; },
			     '"' + text + '"');
	}

	/* The prompt is written before the mode is switched, so a key sent on
	 * seeing it could meet a canonical, echoing terminal: wait for the
	 * switch instead.  Any change will do, so that a wrong key-wait mode
	 * shows up in what the key does rather than as a timeout here. */
	testing::AssertionResult WaitForKeyWait()
	{
		return Until([&] { return !SameMode(before, Mode()); },
			     "change of mode for the key wait");
	}

	testing::AssertionResult WaitForEnd()
	{
		return Until([&] { return pid < 0; }, "the end of the run");
	}

private:
	int master = -1, slave = -1;
	pid_t pid = -1;

	bool Reap()
	{
		if (pid < 0)
			return true;
		if (waitpid(pid, &status, WNOHANG) == pid)
			pid = -1;
		return pid < 0;
	}

	/* Reads all there is, waiting up to ms for the first of it; the child
	 * must never block on a full pty. */
	void Drain(int ms)
	{
		struct pollfd p = {master, POLLIN, 0};
		poll(&p, 1, ms);
		char buf[4096];
		for (;;) {
			ssize_t n = read(master, buf, sizeof buf);
			if (n > 0)
				out.append(buf, static_cast<size_t>(n));
			else if (n < 0 && errno == EINTR)
				continue;
			else
				break;
		}
	}

	testing::AssertionResult Until(const std::function<bool()> &done, const std::string &what)
	{
		const auto deadline = Clock::now() + kPatience;
		for (;;) {
			/* Reaped before the drain, so all a finished child wrote is read. */
			const bool ended = Reap();
			Drain(ended ? 0 : 10);
			if (done())
				return testing::AssertionSuccess();
			if (ended)
				return testing::AssertionFailure()
				       << "zelga ended (" << StatusText(status) << ") before "
				       << what << "; output:\n" << out;
			if (Clock::now() >= deadline)
				return testing::AssertionFailure()
				       << "no " << what << " within " << kPatience.count()
				       << " ms; output:\n" << out;
		}
	}
};

TEST(PtyTest, KeyAtThePromptIsTakenAloneAndNotEchoed)
{
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start(dir.Write("HISTORY.DAT", Records(Numbered(kCalls)))));

	size_t prompt;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, prompt));
	EXPECT_NE(z.out.rfind("Call 22", prompt), std::string::npos) << z.out;
	EXPECT_EQ(z.out.rfind("Call 23", prompt), std::string::npos) << z.out;
	ASSERT_TRUE(z.WaitForKeyWait());

	/* No newline: a canonical read would never return, and the run would
	 * stop here until the timeout. */
	z.Send("s");
	const size_t after = prompt + std::strlen(kPrompt);
	size_t end;
	ASSERT_TRUE(z.WaitFor(kPressKey, after, end));

	/* The rest of the listing, up to the summary, holds no "s" of its own. */
	size_t total;
	ASSERT_TRUE(z.WaitFor(kTotal, after, total));
	const std::string rest = z.out.substr(after, total - after);
	EXPECT_NE(rest.find("Call 29"), std::string::npos) << rest;
	EXPECT_EQ(rest.find('s'), std::string::npos) << "echoed:\n" << rest;
	/* The press-a-key wait left open is ended by ~OnPty. */
}

TEST(PtyTest, CursorAndFunctionKeysAreNotAnswers)
{
	/* 80 calls: prompts after lines 23, 45 and 67. */
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start(dir.Write("HISTORY.DAT", Records(Numbered(80)))));
	size_t first;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, first));
	ASSERT_TRUE(z.WaitForKeyWait());

	/* Right arrow ends in "C", F4 in "S", Ctrl-Right in "C", Alt-N in "n":
	 * read byte by byte they would answer the prompt. */
	z.Send("\033[C\033OS\033[1;5C\033n");
	z.Send("s");
	size_t second;
	ASSERT_TRUE(z.WaitFor(kPrompt, first + 1, second));
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());

	/* Had any of them answered, "s" and "n" would have met later prompts. */
	EXPECT_EQ(z.out.find(kPrompt, second + 1), std::string::npos) << z.out;
	EXPECT_NE(z.out.find("Call 44", first), std::string::npos);
	EXPECT_EQ(z.out.find("Call 45", first), std::string::npos);
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0) << StatusText(z.status);
}

/* A way out of a run stopped at the page prompt. */
struct WayOut {
	const char *name;
	const char *keys;    /* typed at the prompt, or nullptr to send `signal` */
	int signal;
	bool summary;        /* the run goes on to the press-a-key wait */
	int killedBy;        /* 0: exits with status 0 */
};

void PrintTo(const WayOut &w, std::ostream *os)
{
	*os << w.name;
}

class PtyWayOut : public testing::TestWithParam<WayOut> {};

TEST_P(PtyWayOut, LeavesTheModeAsItWas)
{
	const WayOut &w = GetParam();
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start(dir.Write("HISTORY.DAT", Records(Numbered(kCalls)))));

	size_t prompt;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, prompt));
	/* Also makes the signal land inside the wait, where the mode is changed. */
	ASSERT_TRUE(z.WaitForKeyWait());
	if (w.keys)
		z.Send(w.keys);
	else
		ASSERT_EQ(kill(z.Pid(), w.signal), 0);

	if (w.summary) {
		size_t end;
		ASSERT_TRUE(z.WaitFor(kPressKey, prompt, end));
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
}

INSTANTIATE_TEST_SUITE_P(, PtyWayOut,
	testing::Values(
		WayOut{"Summary", "s", 0, true, 0},
		WayOut{"No", "n", 0, false, 0},
		/* The terminal itself must still turn ^C into SIGINT. */
		WayOut{"CtrlC", "\003", 0, false, SIGINT},
		WayOut{"Sigint", nullptr, SIGINT, false, SIGINT}),
	[](const testing::TestParamInfo<WayOut> &i) { return std::string(i.param.name); });

} // namespace
