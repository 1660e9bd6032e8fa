/*
 * A file in memory with a path, for the fuzz targets: the code under test
 * opens files by name, and a memfd behind "/proc/self/fd/N" is rewritten
 * for every input without touching a disk.  Failing to make one is the
 * harness's own fault, so it aborts.
 */
#ifndef ZELGA_TESTS_FUZZ_MEMFILE_H
#define ZELGA_TESTS_FUZZ_MEMFILE_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

struct MemFile {
	int fd;
	char path[32];
};

inline MemFile MakeMemFile(const char *name)
{
	MemFile m;
	m.fd = memfd_create(name, MFD_CLOEXEC);
	if (m.fd < 0) {
		std::perror("memfd_create");
		std::abort();
	}
	std::snprintf(m.path, sizeof m.path, "/proc/self/fd/%d", m.fd);
	return m;
}

/* The file's bytes become exactly data[0, n). */
inline void Fill(const MemFile &m, const void *data, size_t n)
{
	if (ftruncate(m.fd, 0) != 0) {
		std::perror("ftruncate");
		std::abort();
	}
	const char *p = static_cast<const char *>(data);
	size_t done = 0;
	while (done < n) {
		ssize_t w = pwrite(m.fd, p + done, n - done, static_cast<off_t>(done));
		if (w <= 0) {
			std::perror("pwrite");
			std::abort();
		}
		done += static_cast<size_t>(w);
	}
}

#endif
