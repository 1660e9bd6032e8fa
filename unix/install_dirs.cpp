/* Finding the installed tree from the running program's own path. */
#include "install_dirs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

/* Cuts path at its last slash; false when it has none or only the root's. */
bool CutLast(char *path)
{
	char *slash = std::strrchr(path, '/');
	if (slash == nullptr || slash == path)
		return false;
	*slash = '\0';
	return true;
}

} // namespace

bool MakePath(char *path, size_t cap, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	int n = std::vsnprintf(path, cap, format, ap);
	va_end(ap);
	return n >= 0 && static_cast<size_t>(n) < cap;
}

bool ProgramDir(char *dir, size_t cap)
{
	if (cap < 2)
		return false;
	/* The kernel's path has the links resolved: /bin/zelga on a merged
	 * /usr is /usr/bin/zelga. */
	ssize_t n = readlink("/proc/self/exe", dir, cap - 1);
	if (n <= 0 || static_cast<size_t>(n) >= cap - 1)
		return false;
	dir[n] = '\0';
	return CutLast(dir);
}

bool SystemConfigFile(const char *name, char *path, size_t cap)
{
	char prefix[4096];
	if (!ProgramDir(prefix, sizeof prefix))
		return false;
	/* PREFIX/bin to PREFIX, ROOT/usr to ROOT; /bin, /usr and / to "". */
	*std::strrchr(prefix, '/') = '\0';
	char *last = std::strrchr(prefix, '/');
	if (last != nullptr && std::strcmp(last + 1, "usr") == 0)
		*last = '\0';
	return MakePath(path, cap, "%s/etc/zelga/%s", prefix, name);
}
