/*
 * The programs' own small files, the texts file and a drop file: opened so
 * that a FIFO cannot hang the open, and taken only when regular, so that
 * a directory or a device is refused rather than read as nothing.
 */
#ifndef ZELGA_UNIX_SETTINGS_FILE_H
#define ZELGA_UNIX_SETTINGS_FILE_H

/*
 * The file open for reading, or -1 with why it is not (errno's text, or
 * "not a regular file"); errno stays ENOENT for a file that is not there.
 */
int OpenSettingsFile(const char *path, const char *&why);

#endif
