/*
 * What the fuzz targets share besides the file in memory: a text shown
 * with its odd bytes escaped, for a failure's message, and standard
 * output captured in a memfd.  Failing to set either up is the harness's
 * own fault, so it aborts.
 */
#ifndef ZELGA_TESTS_FUZZ_HARNESS_H
#define ZELGA_TESTS_FUZZ_HARNESS_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "memfile.h"

/* s with bytes outside printable ASCII, and backslashes, as \xNN. */
inline std::string Escaped(const std::string &s)
{
	std::string r;
	for (unsigned char c : s) {
		if (c >= 0x20 && c < 0x7f && c != '\\') {
			r += static_cast<char>(c);
		} else {
			char hex[8];
			std::snprintf(hex, sizeof hex, "\\x%02x", c);
			r += hex;
		}
	}
	return r;
}

/* Standard output pointed at a memfd while the code under test writes. */
struct StdoutCapture {
	MemFile file = MakeMemFile("stdout");
	int saved = -1;

	void Begin()
	{
		if (ftruncate(file.fd, 0) != 0 || lseek(file.fd, 0, SEEK_SET) != 0) {
			std::perror("fuzz: memfd");
			std::abort();
		}
		std::fflush(stdout);
		saved = dup(STDOUT_FILENO);
		if (saved < 0 || dup2(file.fd, STDOUT_FILENO) < 0) {
			std::perror("fuzz: dup2");
			std::abort();
		}
	}
	/* The real standard output back; what was written to the memfd. */
	std::string End()
	{
		if (dup2(saved, STDOUT_FILENO) < 0) {
			std::perror("fuzz: dup2");
			std::abort();
		}
		close(saved);
		struct stat st;
		if (fstat(file.fd, &st) != 0) {
			std::perror("fuzz: fstat");
			std::abort();
		}
		std::string s(static_cast<size_t>(st.st_size), '\0');
		size_t done = 0;
		while (done < s.size()) {
			ssize_t r = pread(file.fd, &s[done], s.size() - done, static_cast<off_t>(done));
			if (r < 0 && errno == EINTR)
				continue;
			if (r <= 0) {
				std::perror("fuzz: pread");
				std::abort();
			}
			done += static_cast<size_t>(r);
		}
		return s;
	}
};

#endif
