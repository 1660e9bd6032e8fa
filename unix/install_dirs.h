/*
 * Where an installed program's companions are.  They are found from the
 * program's own path, so that an installed tree works wherever it was
 * put: under /usr by the package, under a prefix by cmake --install, or
 * unpacked somewhere to be looked at.
 */
#ifndef ZELGA_UNIX_INSTALL_DIRS_H
#define ZELGA_UNIX_INSTALL_DIRS_H

#include <cstddef>

/* A path made as snprintf makes it; false when it does not fit in cap bytes. */
bool MakePath(char *path, size_t cap, const char *format, ...) __attribute__((format(printf, 3, 4)));

/* The directory the running program is in; false when it cannot be told. */
bool ProgramDir(char *dir, size_t cap);

/*
 * The path of the system configuration file `name` of the tree this
 * program is installed in: PREFIX/etc/zelga/name for PREFIX/bin/PROGRAM,
 * except that a PREFIX named usr has its configuration beside it, as
 * Debian's /usr has /etc (ROOT/usr/bin/PROGRAM: ROOT/etc/zelga/name).
 * False when it cannot be told or does not fit in cap bytes.
 */
bool SystemConfigFile(const char *name, char *path, size_t cap);

#endif
