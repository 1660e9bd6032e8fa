/* A built program run without a terminal (run_program.h). */
#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Where memcheck writes one log per process; "" when not under valgrind. */
const std::string &MemcheckLogs()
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

} // namespace

std::vector<std::string> Checked(const std::vector<std::string> &argv, bool reportOnStderr)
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

void ExecArgv(const std::vector<std::string> &argv)
{
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	execv(args[0], args.data());
	_exit(127);
}

void ExpectNoMemoryErrors()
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

Ran RunProgram(const std::vector<std::string> &argv, const std::string &keys,
	       const char *stdoutPath, const Leaving *leaving)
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
		/* SIGPIPE is ignored here, and whoever started the tests may
		 * ignore the others: the program must find them as a login does. */
		for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
			signal(s, SIG_DFL);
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
		ExecArgv(argv);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	signal(SIGPIPE, SIG_IGN);
	/* Keys first, then end of input; a program that stops reading early
	 * must not block us. */
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	auto endInput = [&] {
		if (in[1] >= 0)
			close(in[1]);
		in[1] = -1;
	};
	auto closeOutput = [&] {
		if (out[0] >= 0)
			close(out[0]);
		out[0] = -1;
	};
	size_t sent = 0;
	Ran r;
	bool outOpen = true, errOpen = true;
	if (keys.empty() && !leaving)
		endInput();
	while (outOpen || errOpen) {
		struct pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
		if (!outOpen)
			p[0].fd = -1;
		if (!errOpen)
			p[1].fd = -1;
		if (sent == keys.size())
			p[2].fd = -1;   /* kept open for `leaving`, with nothing more to type */
		if (poll(p, 3, 10000) <= 0)
			break;  /* hung: the status will show it */
		char buf[65536];
		if (p[0].revents) {
			ssize_t n = read(out[0], buf, sizeof buf);
			if (n > 0) r.out.append(buf, static_cast<size_t>(n)); else outOpen = false;
			if (outOpen && leaving && r.out.find(leaving->after) != std::string::npos) {
				closeOutput();
				outOpen = false;
				if (leaving->signal)
					kill(pid, leaving->signal);
				endInput();
			}
		}
		if (p[1].revents) {
			ssize_t n = read(err[0], buf, sizeof buf);
			if (n > 0) r.err.append(buf, static_cast<size_t>(n)); else errOpen = false;
		}
		if (in[1] >= 0 && p[2].revents) {
			ssize_t n = write(in[1], keys.data() + sent, keys.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			if (n < 0 || (sent == keys.size() && !leaving))
				endInput();
		}
	}
	endInput();
	closeOutput();
	close(err[0]);
	int st = 0;
	if (outOpen || errOpen)
		kill(pid, SIGKILL);
	waitpid(pid, &st, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	ExpectNoMemoryErrors();
	return r;
}

std::vector<std::string> InShell(const char *script, const std::vector<std::string> &argv)
{
	std::vector<std::string> v = {"/bin/bash", "-c", script, "bash"};
	v.insert(v.end(), argv.begin(), argv.end());
	return v;
}

std::vector<OutputCase> OutputCases(const std::string &program)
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
