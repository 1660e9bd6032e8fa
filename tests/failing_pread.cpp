/*
 * A disk with a bad stretch, under the built programs (LD_PRELOAD): in a
 * file whose path ends in ".failing", the bytes from FAILING_PREAD_FROM
 * up to FAILING_PREAD_TO (or the end, without it), both from the
 * environment, cannot be read.  As with a bad block, a read that starts
 * in the stretch fails with EIO and one that runs into it comes back
 * short, so that the reader's next read is the one that fails.  Every
 * other file, and every byte outside the stretch, reads as usual.
 */
/* Fortified, unistd.h would define pread itself. */
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Pread = ssize_t (*)(int, void *, size_t, off_t);

bool Failing(int fd)
{
	char link[40], path[4096];
	std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, path, sizeof path - 1);
	if (n < 0)
		return false;
	path[n] = 0;
	static const char marker[] = ".failing";
	size_t m = sizeof marker - 1;
	return static_cast<size_t>(n) >= m && std::strcmp(path + n - m, marker) == 0;
}

off_t Offset(const char *name, off_t otherwise)
{
	const char *v = std::getenv(name);
	return v && *v ? static_cast<off_t>(std::strtoll(v, nullptr, 10)) : otherwise;
}

/* pread through real, failing in the bad stretch. */
ssize_t Read(Pread real, int fd, void *buf, size_t n, off_t off)
{
	if (std::getenv("FAILING_PREAD_FROM") && Failing(fd)) {
		off_t from = Offset("FAILING_PREAD_FROM", 0);
		off_t to = Offset("FAILING_PREAD_TO", -1);
		if (off >= from && (to < 0 || off < to)) {
			errno = EIO;
			return -1;
		}
		if (off < from && static_cast<off_t>(n) > from - off)
			n = static_cast<size_t>(from - off);
	}
	return real(fd, buf, n, off);
}

Pread Next(const char *name)
{
	return reinterpret_cast<Pread>(dlsym(RTLD_NEXT, name));
}

} // namespace

/* Every name a program may reach pread by: the 64-bit one, and fortified. */
extern "C" {

ssize_t pread(int fd, void *buf, size_t n, off_t off)
{
	static Pread real = Next("pread");
	return Read(real, fd, buf, n, off);
}

ssize_t pread64(int fd, void *buf, size_t n, off_t off)
{
	static Pread real = Next("pread64");
	return Read(real, fd, buf, n, off);
}

ssize_t __pread_chk(int fd, void *buf, size_t n, off_t off, size_t room)
{
	static Pread real = Next("pread");
	if (n > room)
		std::abort();
	return Read(real, fd, buf, n, off);
}

ssize_t __pread64_chk(int fd, void *buf, size_t n, off_t off, size_t room)
{
	static Pread real = Next("pread64");
	if (n > room)
		std::abort();
	return Read(real, fd, buf, n, off);
}

}
