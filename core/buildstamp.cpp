/* When this build was made; the build writes the stamp header. */
#include "build_moment.h"
#include "buildstamp.h"

const char kBuildDate[] = ZELGA_BUILD_DATE;
const char kBuildTime[] = ZELGA_BUILD_TIME;
