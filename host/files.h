/*
 * The files a plug-in opens through the host (functions 9, 11, 12, 16,
 * 25).  The host keeps every handle it gave out, so that a handle it
 * never gave is refused and what the plug-in leaves open is closed when
 * the session ends.
 */
#ifndef ZELGA_HOST_FILES_H
#define ZELGA_HOST_FILES_H

#include <cstddef>
#include <cstdint>

/* For reading, only a regular file opens: a FIFO or a device would hang. */
void *HostOpen(const char *path, const char *mode);
void HostSeek(void *file, int64_t offset, int origin);
int64_t HostTell(void *file);
void HostClose(void *file);
size_t HostRead(void *buf, size_t size, size_t count, void *file);

/* Drops what was read ahead: the file may have changed during a key wait. */
void FilesForget();
void FilesCloseAll();

#endif
