/*
 * zelga: lists the calls in a mailer's call-history file.
 *
 *   zelga HISTORY.DAT [/N:n] [/D:n] [/R]
 *   zelga --help | -h | --version | -V
 *
 * Only a first argument of exactly one of those four is taken for help
 * or the version; anything else there is the history file's path.
 */
#include <cstring>

#include "console.h"
#include "program.h"
#include "signals.h"
#include "zelga.h"

extern const char kProgram[] = "zelga";

namespace {

const char kHelp[] =
	"usage: zelga HISTORY.DAT [/N:n] [/D:n] [/R]\n"
	"       zelga --help | --version\n"
	"\n"
	"Lists the calls in a FidoNet mailer's call-history file, oldest first,\n"
	"one line per call, paged, with the total at the end.  The first argument\n"
	"is the file's path, as typed; the options follow it, in either case.\n"
	"\n"
	"  /N:n   list at most n calls (n of 0 or less: no limit)\n"
	"  /D:n   list at most n day-runs (default 365; a negative n: no limit)\n"
	"  /R     list newest first\n"
	"\n"
	"On a terminal a page is its rows less three; elsewhere 22 lines.\n"
	"At the prompt \"Mas [S,n,c]\": S, J, Y or Enter shows the next page,\n"
	"N stops, C goes on without prompts.  Any key ends the last wait.\n"
	"When input is not a terminal each byte is a key; at its end the\n"
	"listing goes on unpaged, as it does when the keys would come from a\n"
	"terminal but the listing goes elsewhere (a pipe, a file).\n"
	"\n"
	"Exit status: 0 listed, or stopped with N; 1 the file cannot be opened\n"
	"or read, or output failed; 2 no file named; 129 the terminal hung up\n"
	"during a wait; 128+n ended by signal n.\n";

const char kVersion[] = "zelga " ZELGA_VERSION "\n";

} // namespace

int main(int argc, char *argv[])
{
	HoldStandardDescriptors();
	if (argc >= 2) {
		const char *a = argv[1];
		if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h"))
			TellAndExit(kHelp);
		if (!std::strcmp(a, "--version") || !std::strcmp(a, "-V"))
			TellAndExit(kVersion);
	}
	TtyStart();
	FollowScreen();
	/* The listing says so on the screen; the usage is for whoever typed it. */
	if (argc < 2)
		Tell(kUsage);
	zelga::main(argc, argv);
}
