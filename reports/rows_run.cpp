/*
 * zelga --format tsv, csv or json: the run that writes the calls picked
 * as rows (rows.h) instead of the screen listing.  Apart from the rows'
 * formats, which are tested and fuzzed on their own sources.
 */
#include "rows.h"

#include "calls.h"
#include "ending.h"
#include "options.h"
#include "output.h"
#include "program.h"
#include "services.h"
#include "zelga.h"

void ListRows(int argc, char **argv, Output format)
{
	Limits lim;
	Calls calls = OpenForScripts(argc, argv, lim);
	int64_t nRecords = CountCalls(calls);
	WriteHeader(format, calls.sessions);
	static Output rowFormat;
	rowFormat = format;
	ListaLlamadas(calls, nRecords, lim, [](const Historia &h) { WriteRow(h, rowFormat); });
	CloseCalls(calls);
	Flush();
	SayIfNoHistory(argv[1]);
	EndZelga(kExitListed);
}
