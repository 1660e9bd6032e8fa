/* Opening the programs' own small files. */
#include "settings_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenSettingsFile(const char *path, const char *&why)
{
	/* O_NONBLOCK: a FIFO must not hang the open. */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		why = std::strerror(errno);
		return -1;
	}
	struct stat st;
	int err = 0;
	if (fstat(fd, &st) != 0)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	if (err != 0 || !S_ISREG(st.st_mode)) {
		why = err != 0 ? std::strerror(err) : "not a regular file";
		close(fd);
		errno = err != 0 ? err : EINVAL;
		return -1;
	}
	return fd;
}
