/*
 * A built program run on a fresh pseudo-terminal as a user at a terminal
 * runs it: the child is a session leader whose controlling terminal,
 * standard input, output and error are the pty's slave; or, for job
 * control, the session leader is a small shell that runs the program as
 * its foreground job.  The test holds the master: it reads all the child
 * writes, types keys, resizes the terminal or hangs it up, and reads the
 * slave's mode to see that the child left it as it found it.
 */
#ifndef ZELGA_TESTS_SUPPORT_ON_PTY_H
#define ZELGA_TESTS_SUPPORT_ON_PTY_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

/* Far beyond any honest wait, so that only a hang trips it. */
constexpr std::chrono::milliseconds kPtyPatience{5000};

bool SameMode(const struct termios &a, const struct termios &b);
void ExpectSameMode(const struct termios &want, const struct termios &got);

/* "exit N" or "signal NAME", for failure messages. */
std::string StatusText(int status);

/* The output for a failure's message, its end only when long. */
std::string Tail(const std::string &out);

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

/* One run on a fresh pty, killed and reaped if a test gives up. */
class OnPty {
public:
	std::string out;        /* everything read from the master */
	struct termios before;  /* the mode the child was started in */
	int status = 0;

	OnPty() = default;
	OnPty(const OnPty &) = delete;
	OnPty &operator=(const OnPty &) = delete;
	~OnPty();

	/*
	 * Starts argv (argv[0] a path) with the terminal `rows` high (0: the
	 * terminal does not say).  env changes the environment: "NAME=VALUE"
	 * sets, a bare "NAME" removes.  launch: the program leading the
	 * session, or a job of a shell that does (see Launch).
	 */
	testing::AssertionResult Start(const std::vector<std::string> &argv,
				       const std::vector<std::string> &env = {},
				       unsigned short rows = 0,
				       Launch launch = Launch::kSessionLeader);

	/* The program's pid (with job control, not the shell's); -1 once the run has ended. */
	pid_t Pid() const { return job > 0 ? job : pid; }

	/* The program's state as /proc shows it ('T' stopped, 'S' waiting); 0 if gone. */
	char State() const;

	/* Whether sig is sent to the program and not yet taken. */
	bool Pending(int sig) const;

	/* The CPU time the run used, the program's and its shell's, once it has ended. */
	std::chrono::microseconds Cpu() const;

	void Send(const std::string &keys);

	/* A new window size; the terminal tells its foreground group. */
	void Resize(unsigned short rows);

	/* The caller goes away: the master is closed, the slave hangs up. */
	void HangUp();

	struct termios Mode() const;

	/* The file status flags of the terminal's open file, which the child's
	 * standard descriptors share (O_NONBLOCK, say). */
	int Flags() const;

	/* Another mode, as a shell sets its own while a job is stopped;
	 * typed-ahead keys are kept. */
	void SetMode(const struct termios &t);

	/* The bytes typed that nobody has read: a shell would read them next. */
	size_t Unread() const;

	/* The text's position in the output, searched from `from`. */
	testing::AssertionResult WaitFor(const std::string &text, size_t from, size_t &at);

	/* The prompt is written before the mode is switched, so a key sent on
	 * seeing it could meet a canonical, echoing terminal: wait for the
	 * switch instead.  Any change will do, so that a wrong key-wait mode
	 * shows up in what the key does rather than as a timeout here. */
	testing::AssertionResult WaitForKeyWait();

	/* The slave's mode becomes `mode` (equal) or leaves it (!equal). */
	testing::AssertionResult WaitForMode(const struct termios &mode, bool equal);

	testing::AssertionResult WaitForState(char state);
	testing::AssertionResult WaitUntilTaken(int sig);
	/* A run that takes its time on purpose is given more patience. */
	testing::AssertionResult WaitForEnd(std::chrono::milliseconds patience = kPtyPatience);

private:
	int master = -1, slave = -1;
	pid_t pid = -1;   /* the child: the program, or its shell */
	pid_t job = -1;   /* the program under a shell, also its group */
	struct rusage usage {};
	std::vector<std::string> args, vars;

	bool Reap();
	void Drain(int ms);
	testing::AssertionResult Until(const std::function<bool()> &done, const std::string &what,
				       int pollMs = 10,
				       std::chrono::milliseconds patience = kPtyPatience);
};

#endif
