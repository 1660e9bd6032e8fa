/*
 * The listing run shared by both editions.  An edition's entry binds its
 * terminal (terminal.h), texts and constants (edition.h) and services
 * (services.h), then calls zelga::main, which always ends through EndRun.
 */
#ifndef ZELGA_CORE_ZELGA_H
#define ZELGA_CORE_ZELGA_H

#include "record.h"

namespace zelga {
[[noreturn]] void main(int argc, char *argv[]);
}

/* Prints one call line and counts it. */
void SaleLinea(Historia h);

#endif
