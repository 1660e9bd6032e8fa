/*
 * Runs a built program as a user would from a shell without a terminal:
 * in a session of its own (so it has no controlling terminal), keys on
 * standard input, standard output and error captured.
 */
#ifndef ZELGA_TESTS_RUN_PROGRAM_H
#define ZELGA_TESTS_RUN_PROGRAM_H

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Ran {
	std::string out, err;
	int status = -1;   /* exit status, or 128 + signal */
};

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
	return r;
}

#endif
