/* When this build was made; buildstamp.h is written by the build. */
#include "buildstamp.h"
#include "dialogue.h"

const char kBuildDate[] = ZELGA_BUILD_DATE;
const char kBuildTime[] = ZELGA_BUILD_TIME;
