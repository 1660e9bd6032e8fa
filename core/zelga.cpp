/*
 * The listing: reads the options, opens and measures the history file,
 * lists the calls oldest-first or newest-first within the limits, and
 * hands the count to the closing summary.
 *
 * argv[1] is the history file's path and only that: on Linux a path
 * begins with "/" and upper-casing it would break lower-case names.
 * Options come after it.
 */
#include "zelga.h"

#include <climits>

#include "dialogue.h"
#include "edition.h"
#include "ending.h"
#include "select.h"
#include "services.h"
#include "terminal.h"

namespace {

/*
 * The bytes of a name that are cleaned: the 42 that the name format
 * ("%-42.42s") can show, rounded up to whole 16-byte steps of the loop.
 */
const int kNameCleaned = 48;

/* Closes the calls' file however the run unwinds. */
struct OpenCalls {
	Calls calls;
	bool open;
	~OpenCalls()
	{
		if (open)
			CloseCalls(calls);
	}
};

/* The number at the start of the value text (what follows "/X:"). */
int32_t Valor(const char *arg)
{
	char value[80];
	value[0] = 0;
	if (TextLength(arg) > 3) {
		const char *text = arg + 3;
		if (TextLength(text) < sizeof value) {
			TextAppend(value, text);
		} else {
			/* Only the leading number matters, and the buffer must hold. */
			size_t i = 0;
			for (; i < sizeof value - 1; i++)
				value[i] = text[i];
			value[i] = 0;
		}
	}
	return TextToInt(value);
}

} // namespace

void LeeOpciones(int argc, char *argv[], Limits &lim)
{
	lim.bReverse = bNewestByDefault;
	for (int i = 2; i < argc; i++) {
		if (argv[i][0] != '/' || argv[i][1] == 0) {
			IgnoredOption(argv[i]);
			continue;
		}
		char opt[2] = {argv[i][1], 0};
		TextUpper(opt);
		if (opt[0] == 'N') {
			int32_t n = Valor(argv[i]);
			lim.nMaxCalls = n >= 1 ? n : LONG_MAX;
		} else if (opt[0] == 'R') {
			lim.bReverse = true;
		} else if (opt[0] == 'D') {
			lim.nDays = Valor(argv[i]);
			lim.bDaysGiven = true;
		} else {
			IgnoredOption(argv[i]);
		}
	}
}

void SaleLinea(const Historia &h)
{
	PutCallLine(h);
}

void PutLineInParts(Historia h)
{
	char prefix[80];
	size_t n = FormatText(prefix, sizeof prefix, kLinePrefix,
			      Campo(h, kDay), Campo(h, kMonth), Campo(h, kYear),
			      Campo(h, kHour), Campo(h, kMinute),
			      Campo(h, kZone), Campo(h, kNet), Campo(h, kNode), Campo(h, kPoint));
	/* The length as formatted: reading the bytes back so soon costs a stall. */
	n = n < sizeof prefix ? n : sizeof prefix - 1;
	/* A terminal narrower than the line wraps it: the page must hold it whole. */
	size_t columns = (n > 35 ? n : 35) + 42;
	uint16_t rows = bPaging ? LineRows(columns) : 1;
	if (rows > 1) {
		RoomFor(rows);
		/* The window may have changed at a prompt RoomFor brought. */
		rows = bPaging ? LineRows(columns) : 1;
	}
	PutText("%s", prefix);
	for (; n < 35; n++)
		PutChar(' ');

	/*
	 * The name comes from remote systems: no control byte reaches the
	 * screen.  What the name format can show of the field is cleaned,
	 * NULs kept, in one pass that needs no test for the end of the name.
	 */
	unsigned char *name = h.byte + kName;
	if (!bNameBytesKept) {
		for (int i = 0; i < kNameCleaned; i++) {
			unsigned char c = name[i];
			name[i] = static_cast<signed char>(c) < 0x20 && c != 0 ? ' ' : c;
		}
	} else {
		/* The whole name: the edition fits it to the field by characters. */
		for (int i = 0; i < kNameSize; i++) {
			unsigned char c = name[i];
			name[i] = (c < 0x20 && c != 0) || c == 0x7f ? ' ' : c;
		}
	}
	PutText(kNameFormat, reinterpret_cast<char *>(name));
	if (rows > 1)
		CountRows(rows);
	else
		LINEA();
}

Selection gSelection;
bool bNameBytesKept = false;
long nLastCalls = 0;
bool bNewestByDefault = false;
bool bCutByDefaultDays = false;

namespace {

/* Of the first records read, how many, and how many with no real date. */
enum { kLooked = 1024 };
long nLooked = 0;
long nUndated = 0;

/* Kept out of the loop's way: only the first records are looked at. */
__attribute__((noinline)) void LookAt(const Historia &h)
{
	nLooked++;
	if (CallMinute(h) < 0)
		nUndated++;
}

/* Where the newest n of the calls picked begin: read back from the end. */
int64_t NewestStart(const Calls &calls, int64_t nRecords, long n, bool bSelecting)
{
	long found = 0;
	for (int64_t k = nRecords - 1; k >= 0; k--) {
		if (!ReadCall(calls, k))
			return nRecords;  /* the file shrank under us: nothing to list */
		if (bSelecting && !CallSelected(mahis, gSession, gSelection))
			continue;
		if (++found == n)
			return k;
	}
	return 0;
}

} // namespace

bool LooksLikeHistory()
{
	return nUndated * 2 <= nLooked;
}

long ListaLlamadas(const Calls &calls, int64_t nRecords, const Limits &lim,
		   void (*show)(const Historia &))
{
	const Selection &sel = gSelection;
	const bool bSelecting = Selecting(sel);
	long nCall = 0;
	/* A date selection or --last asks for a stretch of calls: no day-run
	 * cut unless asked for. */
	long nDays = (sel.byDate || nLastCalls > 0) && !lim.bDaysGiven ? -1 : lim.nDays;
	int16_t nLastDay = 0;
	int64_t from = nLastCalls > 0 ? NewestStart(calls, nRecords, nLastCalls, bSelecting) : 0;
	for (int64_t i = 0; from + i < nRecords && nCall < lim.nMaxCalls; i++) {
		int64_t k = lim.bReverse ? nRecords - 1 - i : from + i;
		if (!ReadCall(calls, k))
			break;  /* the file shrank under us */
		if (nLooked < kLooked)
			LookAt(mahis);
		if (bSelecting && !CallSelected(mahis, gSession, sel))
			continue;
		int16_t day = Campo(mahis, kDay);
		if (nCall == 0 || day != nLastDay) {
			if (nDays == 0) {
				bCutByDefaultDays = !lim.bDaysGiven;
				break;
			}
			if (nDays > 0)
				nDays--;
			nLastDay = day;
		}
		show(mahis);
		nCall++;
	}
	return nCall;
}

namespace zelga {

void main(int argc, char *argv[])
{
	LoadTexts();
	if (argc < 2) {
		PutText("%s", kMissingParameter);
		enter();
		WaitKey();
		EndRun(kExitUsage);
	}

	Limits lim;
	LeeOpciones(argc, argv, lim);

	OpenCalls opened = {};
	opened.open = OpenListedCalls(argv[1], opened.calls);
	if (!opened.open)
		CannotOpen(argv[1]);
	const Calls &calls = opened.calls;
	int64_t nRecords = CountCalls(calls);

	ClearScreen();
	PutTitle();

	long nCall = ListaLlamadas(calls, nRecords, lim, [](const Historia &h) { SaleLinea(h); });

	opened.open = false;
	CloseCalls(calls);
	Salida(nCall);
	ListingEnded(argv[1]);
	EndRun(kExitListed);
}

} // namespace zelga
