/*
 * A built program run on a fresh pseudo-terminal as a user at a terminal
 * runs it: the child is a session leader whose controlling terminal,
 * standard input, output and error are the pty's slave; or, for job
 * control, the session leader is a small shell that runs the program as
 * its foreground job.  The test holds the master: it reads all the child
 * writes, types keys, resizes the terminal or hangs it up, and reads the
 * slave's mode to see that the child left it as it found it.
 *
 * Also what every program paging this way must survive at a page prompt,
 * as tables with their drivers, for both editions to run: the ways out
 * with the mode intact, Ctrl-Z and fg, the terminal going away, keys
 * typed in bursts.
 */
#ifndef ZELGA_TESTS_PTY_H
#define ZELGA_TESTS_PTY_H

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

/* How the program is started on the terminal. */
enum class Launch {
	/* The program leads the session.  Its process group is orphaned
	 * (its parent is outside the session), so the kernel discards the
	 * stop signals sent to it, and a hang-up signals it directly. */
	kSessionLeader,
	/* A shell leads the session and runs the program in a group of its
	 * own, the terminal's foreground group, as a job a user can stop and
	 * continue.  The shell ignores the hang-up, so the program sees only
	 * its input end. */
	kJob,
};

/* Sets sig's disposition with sigaction, which the child side of a fork may call. */
inline void Dispose(int sig, void (*how)(int))
{
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sa.sa_handler = how;
	sigaction(sig, &sa, nullptr);
}

/* Starts the program with the defaults a login gives it. */
[[noreturn]] inline void ExecProgram(char **argv, char **envp)
{
	/* A signal ignored by whoever started the program stays ignored, and
	 * a runner started in the background may ignore INT. */
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
		Dispose(sig, SIG_DFL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	execve(argv[0], argv, envp);
	_exit(127);
}

/*
 * The session leader of a job-control run: puts the program into a group
 * of its own in the foreground, tells the test its pid through `report`,
 * and waits for it to end (a stop is no end: a session leader that went
 * would hang the terminal up), then ends as it did.
 */
[[noreturn]] inline void RunAsShell(char **argv, char **envp, int report)
{
	for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM, SIGHUP})
		Dispose(sig, SIG_IGN);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	pid_t job = fork();
	if (job < 0)
		_exit(126);
	if (job == 0) {
		/* Both sides set the group and the foreground, so neither order
		 * of running leaves a window; SIGTTOU is still ignored here. */
		setpgid(0, 0);
		tcsetpgrp(STDIN_FILENO, getpid());
		ExecProgram(argv, envp);
	}
	setpgid(job, job);
	tcsetpgrp(STDIN_FILENO, job);
	if (write(report, &job, sizeof job) != sizeof job)
		_exit(126);
	close(report);
	int st;
	while (waitpid(job, &st, 0) < 0)
		if (errno != EINTR)
			_exit(126);
	if (WIFSIGNALED(st)) {
		Dispose(WTERMSIG(st), SIG_DFL);
		kill(getpid(), WTERMSIG(st));
		_exit(128 + WTERMSIG(st));
	}
	_exit(WEXITSTATUS(st));
}

/* The output for a failure's message, its end only when long. */
inline std::string Tail(const std::string &out)
{
	const size_t keep = 8000;
	return out.size() <= keep ? out : "..." + out.substr(out.size() - keep);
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
		if (job > 0)
			kill(-job, SIGKILL);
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
	 * sets, a bare "NAME" removes.  launch: the program leading the
	 * session, or a job of a shell that does (see Launch).
	 */
	testing::AssertionResult Start(const std::vector<std::string> &argv,
				       const std::vector<std::string> &env = {},
				       unsigned short rows = 0,
				       Launch launch = Launch::kSessionLeader)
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

		int report[2] = {-1, -1};
		if (launch == Launch::kJob && pipe2(report, O_CLOEXEC) != 0)
			return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
		pid = fork();
		if (pid < 0) {
			for (int fd : report)
				if (fd >= 0)
					close(fd);
			return testing::AssertionFailure() << "fork: " << std::strerror(errno);
		}
		if (pid == 0) {
			/* Close-on-exec is not enough: a shell does not exec, and
			 * the terminal would never go away while it held this. */
			close(master);
			setsid();
			if (ioctl(slave, TIOCSCTTY, 0) != 0)
				_exit(126);
			dup2(slave, STDIN_FILENO);
			dup2(slave, STDOUT_FILENO);
			dup2(slave, STDERR_FILENO);
			if (slave > STDERR_FILENO)
				close(slave);
			if (launch == Launch::kJob)
				RunAsShell(cargv.data(), cenv.data(), report[1]);
			ExecProgram(cargv.data(), cenv.data());
		}
		/* The slave stays open here so that its mode can still be read
		 * once the child is gone. */
		if (launch == Launch::kJob) {
			close(report[1]);
			ssize_t n;
			while ((n = read(report[0], &job, sizeof job)) < 0 && errno == EINTR)
				;
			close(report[0]);
			if (n != sizeof job) {
				job = -1;
				return testing::AssertionFailure() << "the shell did not start the job";
			}
		}
		return testing::AssertionSuccess();
	}

	/* The program's pid (with job control, not the shell's); -1 once the run has ended. */
	pid_t Pid() const { return job > 0 ? job : pid; }

	/* The program's state as /proc shows it ('T' stopped, 'S' waiting); 0 if gone. */
	char State() const
	{
		char path[64], stat[512];
		std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(Pid()));
		FILE *f = std::fopen(path, "r");
		if (!f)
			return 0;
		size_t n = std::fread(stat, 1, sizeof stat - 1, f);
		std::fclose(f);
		stat[n] = 0;
		/* "pid (name) S ...": the name may hold anything, even ")". */
		const char *paren = std::strrchr(stat, ')');
		return paren && paren[1] == ' ' ? paren[2] : 0;
	}

	/* Whether sig is sent to the program and not yet taken. */
	bool Pending(int sig) const
	{
		char path[64], line[256];
		std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(Pid()));
		FILE *f = std::fopen(path, "r");
		if (!f)
			return false;
		bool pending = false;
		while (std::fgets(line, sizeof line, f))
			if (std::strncmp(line, "SigPnd:", 7) == 0 || std::strncmp(line, "ShdPnd:", 7) == 0)
				pending = pending || (std::strtoull(line + 7, nullptr, 16) >> (sig - 1) & 1);
		std::fclose(f);
		return pending;
	}

	/* The CPU time the run used, the program's and its shell's, once it has ended. */
	std::chrono::microseconds Cpu() const
	{
		auto us = [](const struct timeval &t) {
			return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
		};
		return us(usage.ru_utime) + us(usage.ru_stime);
	}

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

	/* Another mode, as a shell sets its own while a job is stopped;
	 * typed-ahead keys are kept. */
	void SetMode(const struct termios &t) { tcsetattr(slave, TCSANOW, &t); }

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
		return WaitForMode(before, false);
	}

	/* The slave's mode becomes `mode` (equal) or leaves it (!equal). */
	testing::AssertionResult WaitForMode(const struct termios &mode, bool equal)
	{
		return Until([&] { return SameMode(mode, Mode()) == equal; },
			     equal ? "return of the mode" : "change of mode for the key wait", 1);
	}

	testing::AssertionResult WaitForState(char state)
	{
		return Until([&] { return State() == state; },
			     std::string("state ") + state + " in /proc", 1);
	}

	testing::AssertionResult WaitUntilTaken(int sig)
	{
		return Until([&] { return !Pending(sig); },
			     std::string("delivery of ") + strsignal(sig), 1);
	}

	testing::AssertionResult WaitForEnd()
	{
		return Until([&] { return pid < 0; }, "the end of the run");
	}

private:
	int master = -1, slave = -1;
	pid_t pid = -1;   /* the child: the program, or its shell */
	pid_t job = -1;   /* the program under a shell, also its group */
	struct rusage usage {};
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
		/* A shell's own usage counts the job it waited for. */
		if (wait4(pid, &status, WNOHANG, &usage) == pid)
			pid = job = -1;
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

	/* Checks done() as output comes, and every pollMs without: a change of
	 * mode or state makes no output to wake the wait. */
	testing::AssertionResult Until(const std::function<bool()> &done, const std::string &what,
				       int pollMs = 10)
	{
		using Clock = std::chrono::steady_clock;
		const auto deadline = Clock::now() + kPtyPatience;
		for (;;) {
			/* Reaped before the drain, so all a finished child wrote is read. */
			const bool ended = Reap();
			Drain(ended ? 0 : pollMs);
			if (done())
				return testing::AssertionSuccess();
			if (ended)
				return testing::AssertionFailure()
				       << args[0] << " ended (" << StatusText(status) << ") before "
				       << what << "; output:\n" << Tail(out);
			if (Clock::now() >= deadline)
				return testing::AssertionFailure()
				       << "no " << what << " within " << kPtyPatience.count()
				       << " ms; output:\n" << Tail(out);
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
		WayOut{"Sigterm", nullptr, SIGTERM, false, SIGTERM},
		/* Sent, the terminal still there: the mode can be put back. */
		WayOut{"Sighup", nullptr, SIGHUP, false, SIGHUP},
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

/*
 * A paging program as the drivers below run it on a history file of
 * Numbered() calls: its command line (the file last), its prompt, and
 * how many calls its first page and each page after it show.
 */
struct Pager {
	std::vector<std::string> argv;
	std::string prompt;
	int firstPage, perPage;

	int LastOn(int page) const { return firstPage - 1 + perPage * (page - 1); }
};

/* The name of call n, as a line shows it: padded, so "Call 2 " is not "Call 20". */
inline std::string CallName(int n)
{
	return "Call " + std::to_string(n) + " ";
}

inline size_t Count(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
		n++;
	return n;
}

/* The n-th (from 1) showing of text. */
inline testing::AssertionResult WaitForShowing(OnPty &z, const std::string &text, int n,
					       size_t &at)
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
inline void ExpectPages(const Pager &p, const std::string &out, int pages)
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

inline void ExpectExitZero(const OnPty &z)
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
inline testing::AssertionResult AnswerAndHoldTheNextPage(OnPty &z, const std::string &key)
{
	z.Send("\023" + key);
	return z.WaitForMode(z.before, true);
}

const char kLetOutputGo[] = "\021";

/* Keys typed faster than the pages come: each answers one prompt, in order. */
struct Burst {
	const char *name;
	const char *atPrompt;      /* one write at the first prompt */
	const char *whileWriting;  /* one write while the next page is held back, or null */
	int pages;                 /* the pages shown; an "n" ends the run at the last */
};

inline void PrintTo(const Burst &b, std::ostream *os)
{
	*os << b.name;
}

inline std::string BurstName(const testing::TestParamInfo<Burst> &i)
{
	return i.param.name;
}

inline std::vector<Burst> Bursts()
{
	return {
		/* The "n" arrives with the "s", in the raw mode of the first wait,
		 * and must outlast the mode's return between the waits. */
		Burst{"NextThenNo", "sn", nullptr, 2},
		/* Three prompts answered at once; the run then waits at the fourth. */
		Burst{"SeveralNext", "sss", nullptr, 4},
		/* Typed while the terminal is in its own mode between waits. */
		Burst{"WhileAPageIsWritten", "s", "sn", 3},
	};
}

/* Runs p (enough calls for more pages than b shows) and types b. */
inline void TypeBurst(const Pager &p, const Burst &b)
{
	OnPty z;
	ASSERT_TRUE(z.Start(p.argv));
	size_t at;
	ASSERT_TRUE(z.WaitFor(p.prompt, 0, at));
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
		ASSERT_TRUE(WaitForShowing(z, p.prompt, b.pages, at));
		ASSERT_TRUE(z.WaitForKeyWait());
		z.Send("n");
	}
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(p, z.out, b.pages);
	ExpectSameMode(z.before, z.Mode());
}

/* Ctrl-Z or SIGTSTP at the page prompt, then fg. */
struct Stop {
	const char *name;
	Launch launch;
	bool typed;         /* ^Z typed, else SIGTSTP sent */
	bool whileWriting;  /* stopped while the next page is written, not in a wait */
	bool shellMode;     /* a shell sets its own mode while the job is stopped */
};

inline void PrintTo(const Stop &s, std::ostream *os)
{
	*os << s.name;
}

inline std::string StopName(const testing::TestParamInfo<Stop> &i)
{
	return i.param.name;
}

inline std::vector<Stop> Stops()
{
	return {
		Stop{"CtrlZ", Launch::kJob, true, false, false},
		Stop{"Sigtstp", Launch::kJob, false, false, false},
		/* A line editor's mode while stopped: the wait is taken up from
		 * it, and it is the mode given back. */
		Stop{"ShellModeWhileStopped", Launch::kJob, false, false, true},
		Stop{"WhileAPageIsWritten", Launch::kJob, false, true, false},
		/* Never stopped: the wait just goes on, still raw. */
		Stop{"OrphanedGroup", Launch::kSessionLeader, false, false, false},
	};
}

/* Canonical like the mode found, but not it: erase DEL, echo of controls. */
inline struct termios ShellMode(const struct termios &from)
{
	struct termios t = from;
	t.c_lflag |= ECHOCTL;
	t.c_cc[VERASE] = 0177;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	return t;
}

inline void StopAndContinue(const Pager &p, const Stop &s)
{
	OnPty z;
	ASSERT_TRUE(z.Start(p.argv, {}, 0, s.launch));
	size_t at;
	ASSERT_TRUE(z.WaitFor(p.prompt, 0, at));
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

	/* The same wait taken up again (or the next one reached), raw: a key
	 * without Enter answers it. */
	const int stoppedAt = s.whileWriting ? 2 : 1;
	ASSERT_TRUE(WaitForShowing(z, p.prompt, stoppedAt, at));
	ASSERT_TRUE(z.WaitForMode(after, false));
	z.Send("s");
	ASSERT_TRUE(WaitForShowing(z, p.prompt, stoppedAt + 1, at));
	ASSERT_TRUE(z.WaitForMode(after, false));
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(p, z.out, stoppedAt + 1);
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
inline void StopAroundTheModeSwitches(const Pager &p, int pages)
{
	OnPty z;
	ASSERT_TRUE(z.Start(p.argv, {}, 0, Launch::kJob));
	int wrong = 0, first = 0;
	size_t at = 0;
	for (int page = 1; page < pages; page++) {
		ASSERT_TRUE(z.WaitFor(p.prompt, at ? at + 1 : 0, at));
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
	ASSERT_TRUE(z.WaitFor(p.prompt, at + 1, at));
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());
	ExpectExitZero(z);
	ExpectPages(p, z.out, pages);
	ExpectSameMode(z.before, z.Mode());
}

/* The terminal going away at the page prompt (the master closed). */
struct HangUpCase {
	const char *name;
	Launch launch;
};

inline void PrintTo(const HangUpCase &h, std::ostream *os)
{
	*os << h.name;
}

inline std::string HangUpName(const testing::TestParamInfo<HangUpCase> &i)
{
	return i.param.name;
}

inline std::vector<HangUpCase> HangUps()
{
	return {
		/* SIGHUP from the kernel, and input ended. */
		HangUpCase{"SessionLeader", Launch::kSessionLeader},
		/* Input ended only: the shell takes the hang-up. */
		HangUpCase{"JobOfAShell", Launch::kJob},
	};
}

/* Far more than a program that ends on the hang-up needs, far less than one spinning. */
constexpr std::chrono::milliseconds kHangUpCpu{200};

inline void HangUpAtPrompt(const Pager &p, const HangUpCase &h)
{
	OnPty z;
	ASSERT_TRUE(z.Start(p.argv, {}, 0, h.launch));
	size_t at;
	ASSERT_TRUE(z.WaitFor(p.prompt, 0, at));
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
		    h.name, static_cast<long long>(wall.count()),
		    static_cast<long long>(z.Cpu().count()), StatusText(z.status).c_str());
}

#endif
