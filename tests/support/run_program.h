/*
 * Runs a built program as a user would from a shell without a terminal:
 * in a session of its own (so it has no controlling terminal), keys on
 * standard input, standard output and error captured.
 *
 * With ZELGA_VALGRIND set in the environment every program is run under
 * valgrind's memcheck, and a run with a memory error or a definite leak
 * fails the test that made it, whatever status the program ended with.
 */
#ifndef ZELGA_TESTS_SUPPORT_RUN_PROGRAM_H
#define ZELGA_TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

struct Ran {
	std::string out, err;
	int status = -1;   /* exit status, or 128 + signal */
};

/*
 * argv as it is to be run: under memcheck when asked for.  Memcheck's
 * report goes to a log file, or to standard error when the program is to
 * start with a standard descriptor closed: the log file would be given
 * that number and the program would find it open.
 */
std::vector<std::string> Checked(const std::vector<std::string> &argv,
				 bool reportOnStderr = false);

/* In a child: runs argv (argv[0] a path), or ends the child with 127. */
[[noreturn]] void ExecArgv(const std::vector<std::string> &argv);

/*
 * Fails the current test for every memcheck report written since the
 * last look (a clean run leaves an empty log), and clears them away.
 */
void ExpectNoMemoryErrors();

/* A reader of standard output who goes away before the end of the run. */
struct Leaving {
	std::string after;   /* once standard output has shown this, its reader is gone */
	int signal = 0;      /* then sent to the program, if not 0; then input ends */
};

/*
 * Runs argv (under memcheck if asked for), which need not be one of ours:
 * types the keys, then ends its input; standard output goes to stdoutPath
 * if one is named.  With `leaving`, input stays open until the reader of
 * standard output has gone.  A program that hangs is killed (status 137).
 */
Ran RunProgram(const std::vector<std::string> &argv, const std::string &keys,
	       const char *stdoutPath = nullptr, const Leaving *leaving = nullptr);

/* argv run by a bash script, in which "$@" stands for it. */
std::vector<std::string> InShell(const char *script, const std::vector<std::string> &argv);

/*
 * Standard output failing as a shell can make it fail.  The program gets
 * no keys, so a console run goes on unpaged.
 */
struct OutputCase {
	const char *what;
	const char *script;   /* for bash -c: "$@" is the program */
	int status;
	std::string err;
	bool closesOutput = false;   /* see Checked */

	std::vector<std::string> Command(const std::vector<std::string> &argv) const
	{
		return InShell(script, argv);
	}
};

std::vector<OutputCase> OutputCases(const std::string &program);

#endif
