/* A built program on a fresh pseudo-terminal: the run of on_pty.h. */
#include "on_pty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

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

/* Sets sig's disposition with sigaction, which the child side of a fork may call. */
void Dispose(int sig, void (*how)(int))
{
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sa.sa_handler = how;
	sigaction(sig, &sa, nullptr);
}

/* Starts the program with the defaults a login gives it. */
[[noreturn]] void ExecProgram(char **argv, char **envp)
{
	/* A signal ignored by whoever started the program stays ignored, and
	 * a runner started in the background may ignore INT (or, a Python
	 * one, PIPE): every one the program may take over starts as default. */
	for (int sig = 1; sig < NSIG; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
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
[[noreturn]] void RunAsShell(char **argv, char **envp, int report)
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

/* The test's environment with `changes`: "NAME=VALUE" sets, a bare "NAME" removes. */
std::vector<std::string> Environment(const std::vector<std::string> &changes)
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

} // namespace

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

std::string Tail(const std::string &out)
{
	const size_t keep = 8000;
	return out.size() <= keep ? out : "..." + out.substr(out.size() - keep);
}

OnPty::~OnPty()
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

testing::AssertionResult OnPty::Start(const std::vector<std::string> &argv,
				      const std::vector<std::string> &env, unsigned short rows,
				      Launch launch)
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
		/* A program ended by QUIT leaves no core file behind. */
		struct rlimit none = {0, 0};
		setrlimit(RLIMIT_CORE, &none);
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

char OnPty::State() const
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

bool OnPty::Pending(int sig) const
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

std::chrono::microseconds OnPty::Cpu() const
{
	auto us = [](const struct timeval &t) {
		return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
	};
	return us(usage.ru_utime) + us(usage.ru_stime);
}

void OnPty::Send(const std::string &keys)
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

void OnPty::Resize(unsigned short rows)
{
	struct winsize ws;
	std::memset(&ws, 0, sizeof ws);
	ws.ws_row = rows;
	ws.ws_col = 80;
	ioctl(master, TIOCSWINSZ, &ws);
}

void OnPty::HangUp()
{
	if (master >= 0)
		close(master);
	master = -1;
}

struct termios OnPty::Mode() const
{
	struct termios t;
	std::memset(&t, 0, sizeof t);
	tcgetattr(slave, &t);
	return t;
}

int OnPty::Flags() const
{
	return fcntl(slave, F_GETFL);
}

void OnPty::SetMode(const struct termios &t)
{
	tcsetattr(slave, TCSANOW, &t);
}

size_t OnPty::Unread() const
{
	/* A canonical terminal counts whole lines only: raw for the count. */
	struct termios mode;
	if (tcgetattr(slave, &mode) != 0)
		return 0;
	struct termios raw = mode;
	raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
	tcsetattr(slave, TCSANOW, &raw);
	int n = 0;
	ioctl(slave, FIONREAD, &n);
	tcsetattr(slave, TCSANOW, &mode);
	return n > 0 ? static_cast<size_t>(n) : 0;
}

testing::AssertionResult OnPty::WaitFor(const std::string &text, size_t from, size_t &at)
{
	return Until([&] { return (at = out.find(text, from)) != std::string::npos; },
		     '"' + text + '"');
}

testing::AssertionResult OnPty::WaitForKeyWait()
{
	return WaitForMode(before, false);
}

testing::AssertionResult OnPty::WaitForMode(const struct termios &mode, bool equal)
{
	return Until([&] { return SameMode(mode, Mode()) == equal; },
		     equal ? "return of the mode" : "change of mode for the key wait", 1);
}

testing::AssertionResult OnPty::WaitForState(char state)
{
	return Until([&] { return State() == state; }, std::string("state ") + state + " in /proc",
		     1);
}

testing::AssertionResult OnPty::WaitUntilTaken(int sig)
{
	return Until([&] { return !Pending(sig); }, std::string("delivery of ") + strsignal(sig), 1);
}

testing::AssertionResult OnPty::WaitForEnd(std::chrono::milliseconds patience)
{
	return Until([&] { return pid < 0; }, "the end of the run", 10, patience);
}

bool OnPty::Reap()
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
void OnPty::Drain(int ms)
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
testing::AssertionResult OnPty::Until(const std::function<bool()> &done, const std::string &what,
				      int pollMs, std::chrono::milliseconds patience)
{
	using Clock = std::chrono::steady_clock;
	const auto deadline = Clock::now() + patience;
	for (;;) {
		/* Reaped before the drain, so all a finished child wrote is read. */
		const bool ended = Reap();
		Drain(ended ? 0 : pollMs);
		if (done())
			return testing::AssertionSuccess();
		if (ended)
			return testing::AssertionFailure()
			       << args[0] << " ended (" << StatusText(status) << ") before " << what
			       << "; output:\n" << Tail(out);
		if (Clock::now() >= deadline)
			return testing::AssertionFailure()
			       << "no " << what << " within " << patience.count() << " ms; output:\n"
			       << Tail(out);
	}
}
