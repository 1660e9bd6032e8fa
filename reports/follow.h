/*
 * zelga --follow: the calls the options pick, then each call the mailer
 * appends, as it is written whole, until the run is ended.
 */
#ifndef ZELGA_REPORTS_FOLLOW_H
#define ZELGA_REPORTS_FOLLOW_H

#include "options.h"

/* Never returns: ended by a signal, or by a reader gone away. */
[[noreturn]] void RunFollow(int argc, char **argv, const RunOptions &o);

#endif
