/* When the build was made, for the banner's build line. */
#ifndef ZELGA_CORE_BUILDSTAMP_H
#define ZELGA_CORE_BUILDSTAMP_H

/* "Dec 02 2026" and "14:05:09". */
extern const char kBuildDate[];
extern const char kBuildTime[];

#endif
