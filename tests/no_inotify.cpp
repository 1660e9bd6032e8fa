/*
 * A system without inotify, under the built program (LD_PRELOAD): both
 * of its constructors fail as a kernel built without it fails them, so
 * that what a follow sees comes from its timed looks alone, as on a file
 * system inotify does not serve (follow_test.py).
 */
#include <cerrno>
#include <sys/inotify.h>

extern "C" int inotify_init()
{
	errno = ENOSYS;
	return -1;
}

extern "C" int inotify_init1(int)
{
	errno = ENOSYS;
	return -1;
}
