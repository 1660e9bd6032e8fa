/*
 * Runs a built program as a user would from a shell without a terminal:
 * in a session of its own (so it has no controlling terminal), keys on
 * standard input, standard output and error captured.
 *
 * With ZELGA_VALGRIND set in the environment every program is run under
 * valgrind's memcheck, and a run with a memory error or a definite leak
 * fails the test that made it, whatever status the program ended with.
 */
#ifndef ZELGA_TESTS_RUN_PROGRAM_H
#define ZELGA_TESTS_RUN_PROGRAM_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Ran {
	std::string out, err;
	int status = -1;   /* exit status, or 128 + signal */
};

/* Where memcheck writes one log per process; "" when not under valgrind. */
inline const std::string &MemcheckLogs()
{
	static const std::string dir = [] {
		const char *v = std::getenv("ZELGA_VALGRIND");
		if (!v || !*v)
			return std::string();
		char tmpl[] = "/tmp/zelga-memcheck-XXXXXX";
		return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
	}();
	return dir;
}

/*
 * argv as it is to be run: under memcheck when asked for.  Memcheck's
 * report goes to a log file, or to standard error when the program is to
 * start with a standard descriptor closed: the log file would be given
 * that number and the program would find it open.
 */
inline std::vector<std::string> Checked(const std::vector<std::string> &argv,
					bool reportOnStderr = false)
{
	if (MemcheckLogs().empty())
		return argv;
	std::vector<std::string> v = {
		"/usr/bin/valgrind", "--quiet", "--error-exitcode=1", "--leak-check=full",
		"--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
		reportOnStderr ? "--log-fd=2" : "--log-file=" + MemcheckLogs() + "/%p.log"};
	v.insert(v.end(), argv.begin(), argv.end());
	return v;
}

/*
 * Fails the current test for every memcheck report written since the
 * last look (a clean run leaves an empty log), and clears them away.
 */
inline void ExpectNoMemoryErrors()
{
	const std::string &dir = MemcheckLogs();
	if (dir.empty())
		return;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return;
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		std::string path = dir + "/" + e->d_name;
		std::ifstream f(path);
		std::stringstream log;
		log << f.rdbuf();
		if (!log.str().empty())
			ADD_FAILURE() << "memcheck:\n" << log.str();
		unlink(path.c_str());
	}
	closedir(d);
}

/* Runs argv (under memcheck if asked for), which need not be one of ours. */
inline Ran RunProgram(const std::vector<std::string> &argv, const std::string &keys,
		      const char *stdoutPath = nullptr)
{
	/* With a standard descriptor closed (a CI runner may start us so), a
	 * pipe could land on it and be closed by the dup2 dance below. */
	for (int fd = 0; fd <= 2; fd++)
		if (fcntl(fd, F_GETFD) < 0)
			open("/dev/null", O_RDWR);
	int in[2], out[2], err[2];
	if (pipe(in) || pipe(out) || pipe(err))
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		setsid();
		signal(SIGPIPE, SIG_DFL);  /* ignored here, it must not be for the program */
		dup2(in[0], 0);
		if (stdoutPath) {
			int fd = open(stdoutPath, O_WRONLY);
			dup2(fd, 1);
		} else {
			dup2(out[1], 1);
		}
		dup2(err[1], 2);
		for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
			close(fd);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	signal(SIGPIPE, SIG_IGN);
	/* Keys first, then end of input; a program that stops reading early
	 * must not block us. */
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	size_t sent = 0;
	Ran r;
	bool outOpen = true, errOpen = true;
	if (keys.empty()) {
		close(in[1]);
		in[1] = -1;
	}
	while (outOpen || errOpen) {
		struct pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
		if (!outOpen)
			p[0].fd = -1;
		if (!errOpen)
			p[1].fd = -1;
		if (poll(p, 3, 10000) <= 0)
			break;  /* hung: the status will show it */
		char buf[65536];
		if (p[0].revents) {
			ssize_t n = read(out[0], buf, sizeof buf);
			if (n > 0) r.out.append(buf, static_cast<size_t>(n)); else outOpen = false;
		}
		if (p[1].revents) {
			ssize_t n = read(err[0], buf, sizeof buf);
			if (n > 0) r.err.append(buf, static_cast<size_t>(n)); else errOpen = false;
		}
		if (in[1] >= 0 && p[2].revents) {
			ssize_t n = write(in[1], keys.data() + sent, keys.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			if (n < 0 || sent == keys.size()) {
				close(in[1]);
				in[1] = -1;
			}
		}
	}
	if (in[1] >= 0)
		close(in[1]);
	close(out[0]);
	close(err[0]);
	int st = 0;
	if (outOpen || errOpen)
		kill(pid, SIGKILL);
	waitpid(pid, &st, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	ExpectNoMemoryErrors();
	return r;
}

/* argv run by a bash script, in which "$@" stands for it. */
inline std::vector<std::string> InShell(const char *script, const std::vector<std::string> &argv)
{
	std::vector<std::string> v = {"/bin/bash", "-c", script, "bash"};
	v.insert(v.end(), argv.begin(), argv.end());
	return v;
}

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

inline std::vector<OutputCase> OutputCases(const std::string &program)
{
	const std::string broken = program + ": write error: Broken pipe\n";
	return {
		/* The usual end of a pipe: killed by SIGPIPE, nothing said. */
		{"reader gone", "\"$@\" | head -1; exit ${PIPESTATUS[0]}", 141, ""},
		{"reader gone after a buffer's worth",
		 "\"$@\" | head -c 70000; exit ${PIPESTATUS[0]}", 141, ""},
		/* SIGPIPE ignored, the write itself fails: said once, and the
		 * run stops there. */
		{"reader gone, SIGPIPE ignored",
		 "trap '' PIPE; \"$@\" | head -1; exit ${PIPESTATUS[0]}", 1, broken},
		{"reader gone after a buffer's worth, SIGPIPE ignored",
		 "trap '' PIPE; \"$@\" | head -c 70000; exit ${PIPESTATUS[0]}", 1, broken},
		{"disk full", "exec \"$@\" >/dev/full", 1,
		 program + ": write error: No space left on device\n"},
		{"standard output closed", "exec \"$@\" >&-", 1,
		 program + ": write error: Bad file descriptor\n", true},
	};
}

#endif
