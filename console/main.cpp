/*
 * zelga: lists the calls in a mailer's call-history file.
 *
 *   zelga HISTORY.DAT [/N:n] [/D:n] [/R]
 */
#include "tty.h"
#include "zelga.h"

extern const char kProgram[] = "zelga";

int main(int argc, char *argv[])
{
	HoldStandardDescriptors();
	TtyStart();
	zelga::main(argc, argv);
}
