/*
 * Whether a file is a plug-in, found out by reading it: loading a file
 * runs its initialisers, and a file that is no plug-in must run nothing.
 */
#ifndef ZELGA_HOST_PLUGIN_H
#define ZELGA_HOST_PLUGIN_H

#include <cstddef>

enum PluginCheck { kIsPlugin, kNoPlugin, kUnreadable };

/*
 * kIsPlugin when path is a shared object for this machine whose first
 * dynamic symbol table defines the plug-in entry as dlsym would find it
 * (a function, of no hidden version); else why, in at most cap bytes, it
 * is none or cannot be read.
 */
PluginCheck CheckPlugin(const char *path, char *why, size_t cap);

#endif
