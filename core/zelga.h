/*
 * The listing run shared by both editions, and the pieces of it that
 * a run of another shape (rows for scripts) takes up.  An edition's entry binds its
 * terminal (terminal.h), texts and constants (edition.h) and services
 * (services.h), then calls zelga::main, which always ends through EndRun.
 */
#ifndef ZELGA_CORE_ZELGA_H
#define ZELGA_CORE_ZELGA_H

#include <climits>

#include "calls.h"
#include "record.h"
#include "select.h"

namespace zelga {
[[noreturn]] void main(int argc, char *argv[]);
}

/* What the slash options ask for. */
struct Limits {
	long nMaxCalls = LONG_MAX;   /* lines to list at most */
	long nDays = 365;            /* day-runs to list at most; < 0: any */
	bool bDaysGiven = false;     /* /D given: it counts even with a date selection */
	bool bReverse = false;
};

/* "read options": the slash options among argv[2] and after. */
void LeeOpciones(int argc, char *argv[], Limits &lim);

/*
 * Names shown in their own character set: bytes from 0x80 up are left
 * for the edition to convert instead of printing as spaces.
 */
extern bool bNameBytesKept;

/* The calls to pick from: every call unless the edition narrows it. */
extern Selection gSelection;

/*
 * Only the newest nLastCalls of the calls picked are listed, in the
 * listing's order (--last); 0: all of them.  A stretch of calls asked
 * for: the default day-run budget does not cut it.
 */
extern long nLastCalls;

/* The listing starts newest first unless /R says otherwise (a setting). */
extern bool bNewestByDefault;

/* Set when the default day-run budget, not a /D given, ended the listing. */
extern bool bCutByDefaultDays;

/*
 * Whether the file read looks like a call history: true unless most of
 * the first records the listing read hold no real date and time.
 */
bool LooksLikeHistory();

/*
 * "put line": one call's line of the listing, counted on the page, as
 * the edition prints it (terminal.h's PutCallLine).  The record is only
 * read: no copy of it is made for a line that needs none.
 */
void SaleLinea(const Historia &h);

/*
 * The call line through the terminal's operations, step by step: the
 * prefix formatted (kLinePrefix) and printed, padded to 35 bytes with
 * PutChar, the name cleaned and printed (kNameFormat), the line counted;
 * a line the terminal wraps is given room on the page first.  The
 * cleaning is done in h, its own copy of the record.
 */
void PutLineInParts(Historia h);

/*
 * "list calls": of the first nRecords calls, those the limits and
 * gSelection pick, in order, each read into mahis and handed to show;
 * returns how many.
 */
long ListaLlamadas(const Calls &calls, int64_t nRecords, const Limits &lim,
		   void (*show)(const Historia &));

#endif
