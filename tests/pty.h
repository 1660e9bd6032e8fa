/*
 * A built program run on a fresh pseudo-terminal as a user at a terminal
 * runs it: the child is a session leader whose controlling terminal,
 * standard input, output and error are the pty's slave.  The test holds
 * the master: it reads all the child writes, types keys, resizes the
 * terminal or hangs it up, and reads the slave's mode to see that the
 * child left it as it found it.  Also the ways out of a run stopped at a
 * page prompt that every program paging this way must survive with the
 * mode intact.
 */
#ifndef ZELGA_TESTS_PTY_H
#define ZELGA_TESTS_PTY_H

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char **environ;

/* Far beyond any honest wait, so that only a hang trips it. */
constexpr std::chrono::milliseconds kPtyPatience{5000};

/*
 * Canonical with echo, but with values a fixed "sane" mode would not have
 * (erase ^H, VMIN 3, VTIME 7): only putting back what was found passes.
 */
inline void SetKnownMode(int fd, struct termios &mode)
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

inline bool SameMode(const struct termios &a, const struct termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
	       a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline void ExpectSameMode(const struct termios &want, const struct termios &got)
{
	EXPECT_EQ(want.c_iflag, got.c_iflag) << "c_iflag";
	EXPECT_EQ(want.c_oflag, got.c_oflag) << "c_oflag";
	EXPECT_EQ(want.c_cflag, got.c_cflag) << "c_cflag";
	EXPECT_EQ(want.c_lflag, got.c_lflag) << "c_lflag";
	for (size_t i = 0; i < NCCS; i++)
		EXPECT_EQ(want.c_cc[i], got.c_cc[i]) << "c_cc[" << i << "]";
}

inline std::string StatusText(int status)
{
	if (WIFEXITED(status))
		return "exit " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return std::string("signal ") + strsignal(WTERMSIG(status));
	return "status " + std::to_string(status);
}

/* One run on a fresh pty, killed and reaped if a test gives up. */
class OnPty {
public:
	std::string out;        /* everything read from the master */
	struct termios before;  /* the mode the child was started in */
	int status = 0;

	OnPty() = default;
	OnPty(const OnPty &) = delete;
	OnPty &operator=(const OnPty &) = delete;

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

	/*
	 * Starts argv (argv[0] a path) with the terminal `rows` high (0: the
	 * terminal does not say).  env changes the environment: "NAME=VALUE"
	 * sets, a bare "NAME" removes.
	 */
	testing::AssertionResult Start(const std::vector<std::string> &argv,
				       const std::vector<std::string> &env = {},
				       unsigned short rows = 0)
	{
		if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
			return testing::AssertionFailure() << "openpty: " << std::strerror(errno);
		fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
		fcntl(master, F_SETFD, FD_CLOEXEC);
		SetKnownMode(slave, before);
		if (rows)
			Resize(rows);

		/* Built before fork: the child may only make async-signal-safe calls. */
		args = argv;
		std::vector<char *> cargv;
		for (std::string &a : args)
			cargv.push_back(&a[0]);
		cargv.push_back(nullptr);
		vars = Environment(env);
		std::vector<char *> cenv;
		for (std::string &v : vars)
			cenv.push_back(&v[0]);
		cenv.push_back(nullptr);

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
			/* A signal ignored by whoever started the program stays
			 * ignored, and a runner started in the background may
			 * ignore INT. */
			struct sigaction dfl;
			std::memset(&dfl, 0, sizeof dfl);
			dfl.sa_handler = SIG_DFL;
			for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH})
				sigaction(sig, &dfl, nullptr);
			sigset_t none;
			sigemptyset(&none);
			sigprocmask(SIG_SETMASK, &none, nullptr);
			execve(cargv[0], cargv.data(), cenv.data());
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
		while (master >= 0 && sent < keys.size()) {
			ssize_t n = write(master, keys.data() + sent, keys.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			else if (n < 0 && errno != EINTR && errno != EAGAIN)
				return;
		}
	}

	/* A new window size; the terminal tells its foreground group. */
	void Resize(unsigned short rows)
	{
		struct winsize ws;
		std::memset(&ws, 0, sizeof ws);
		ws.ws_row = rows;
		ws.ws_col = 80;
		ioctl(master, TIOCSWINSZ, &ws);
	}

	/* The caller goes away: the master is closed, the slave hangs up. */
	void HangUp()
	{
		if (master >= 0)
			close(master);
		master = -1;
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
	std::vector<std::string> args, vars;

	static std::vector<std::string> Environment(const std::vector<std::string> &changes)
	{
		std::vector<std::string> vars;
		for (char **e = environ; *e; e++)
			vars.push_back(*e);
		for (const std::string &c : changes) {
			std::string name = c.substr(0, c.find('='));
			for (size_t i = 0; i < vars.size();)
				if (vars[i].compare(0, name.size() + 1, name + "=") == 0)
					vars.erase(vars.begin() + static_cast<long>(i));
				else
					i++;
			if (c.find('=') != std::string::npos)
				vars.push_back(c);
		}
		return vars;
	}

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
		if (master < 0) {
			poll(nullptr, 0, ms);
			return;
		}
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
		using Clock = std::chrono::steady_clock;
		const auto deadline = Clock::now() + kPtyPatience;
		for (;;) {
			/* Reaped before the drain, so all a finished child wrote is read. */
			const bool ended = Reap();
			Drain(ended ? 0 : 10);
			if (done())
				return testing::AssertionSuccess();
			if (ended)
				return testing::AssertionFailure()
				       << args[0] << " ended (" << StatusText(status) << ") before "
				       << what << "; output:\n" << out;
			if (Clock::now() >= deadline)
				return testing::AssertionFailure()
				       << "no " << what << " within " << kPtyPatience.count()
				       << " ms; output:\n" << out;
		}
	}
};

/* A way out of a run stopped at the page prompt. */
struct WayOut {
	const char *name;
	const char *keys;    /* typed at the prompt, or nullptr to send `signal` */
	int signal;
	bool summary;        /* the run goes on to the press-a-key wait */
	int killedBy;        /* 0: exits with status 0 */
};

inline void PrintTo(const WayOut &w, std::ostream *os)
{
	*os << w.name;
}

inline std::string WayOutName(const testing::TestParamInfo<WayOut> &i)
{
	return i.param.name;
}

/* The ways out every paging program has, then those only some have. */
inline std::vector<WayOut> WaysOut(std::initializer_list<WayOut> more = {})
{
	std::vector<WayOut> ways = {
		WayOut{"Summary", "s", 0, true, 0},
		WayOut{"No", "n", 0, false, 0},
		/* The terminal itself must still turn ^C into SIGINT. */
		WayOut{"CtrlC", "\003", 0, false, SIGINT},
		WayOut{"Sigint", nullptr, SIGINT, false, SIGINT},
	};
	ways.insert(ways.end(), more);
	return ways;
}

/*
 * Takes w out of the run on z once it waits at the page prompt, which
 * shows `prompt`; `at` is where it did, for the caller's own checks of
 * what follows.  An ASSERT here ends only this function, so a caller
 * with checks of its own after it wraps it in ASSERT_NO_FATAL_FAILURE.
 */
inline void TakeWayOut(OnPty &z, const WayOut &w, const std::string &prompt,
		       const std::string &pressKey, size_t &at)
{
	ASSERT_TRUE(z.WaitFor(prompt, 0, at));
	/* Also makes the signal land inside the wait, where the mode is changed. */
	ASSERT_TRUE(z.WaitForKeyWait());
	if (w.keys)
		z.Send(w.keys);
	else
		ASSERT_EQ(kill(z.Pid(), w.signal), 0);

	if (w.summary) {
		size_t end;
		ASSERT_TRUE(z.WaitFor(pressKey, at, end));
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

#endif
