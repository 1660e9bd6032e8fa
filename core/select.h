/*
 * The selection of calls by date, address and name: what the options
 * ask for, held in one plain structure, and the test of a record
 * against it.  Pure functions of their arguments, so that either
 * edition can take them up; the listing asks Selected of every record.
 */
#ifndef ZELGA_CORE_SELECT_H
#define ZELGA_CORE_SELECT_H

#include <cstdint>

#include "record.h"
#include "session.h"

enum {
	kMaxPatterns = 32,
	kDomainMost = 8,              /* a FidoNet domain's length, as 5D addresses have it */
	kNameTextMost = 4 * kNameSize /* 80 characters of UTF-8 at their longest */
};

/*
 * A FidoNet address in which -1 is any ('*' or left out).  The domain of
 * a 5D address, in lower case, or "" for any: binkd's log records one
 * (CallSelected); the history file records none, and Selected passes it
 * by.
 */
struct AddressPattern {
	int32_t zone, net, node, point;
	char domain[kDomainMost + 1];
};

/*
 * The characters of a record's name (its kNameSize bytes up to the first
 * NUL) as they are shown, case-folded, into out (room for kNameSize: a
 * byte makes one character at most); returns how many.
 */
typedef int (*NameFolder)(const unsigned char *name, uint32_t *out);

struct Selection {
	bool byDate = false;          /* --since or --until given */
	int64_t since = INT64_MIN;    /* inclusive, in minutes (CallMinute's scale) */
	int64_t until = INT64_MAX;    /* inclusive */
	int nPatterns = 0;            /* 0: no address selection */
	AddressPattern patterns[kMaxPatterns];
	char name[kNameTextMost + 1] = "";  /* "": no name selection; else the text as given */
	/*
	 * Null: the name's bytes hold the text's, ASCII letters in either
	 * case.  Else the name's characters as foldName gives them hold the
	 * text's, folded the same way, in folded: set by whoever knows the
	 * names' character set (the core knows none).
	 */
	NameFolder foldName = nullptr;
	int nFolded = 0;
	uint32_t folded[kNameSize] = {};
	/* Of a session's only (a history file's calls have neither). */
	bool byResult = false;        /* --result given */
	SessionResult result = SessionResult::kOk;
	bool byDirection = false;     /* --direction given */
	SessionDirection direction = SessionDirection::kIn;
};

/* The record's date and time fields as calendar.h's MinuteOf gives them. */
int64_t CallMinute(const Historia &h);

/* Whether every condition of s holds for the record; a record whose
 * fields are no real date and time never matches a date selection. */
bool Selected(const Historia &h, const Selection &s);

/* Whether s selects anything (--result and --direction too): a call must
 * pass CallSelected. */
bool Selecting(const Selection &s);

/*
 * Whether s holds for the call read: its record h and, when the calls
 * are sessions, its session (null for a history file's call, which
 * Selected tests).  For a session the date and the name are the
 * record's, as Selected tests them; the patterns are matched against
 * every one of its addresses ("Z:N/F.P@domain" as logged, the point 0
 * when left out), a pattern's domain, when it has one, being the
 * address's in either case (an address with none has no domain a
 * pattern asks for), and a session with no address matches none;
 * byResult and byDirection want its result and its direction.
 */
bool CallSelected(const Historia &h, const Session *session, const Selection &s);

// Adds the comma-separated patterns of text; false, s unchanged, when
// one is malformed or they would be more than kMaxPatterns.  (Line
// comments here: "/*" in a block comment draws a warning.)
//
//     2:341/12.0   the node itself (point 0)
//     2:341/12     the node and its points
//     2:341/*      the net; so is 2:341
//     2:*          the zone
//     341/12       that node in any zone (also 341/12.3, 341/*)
//     *            every address; '*' stands in any place
//     2:341/12@fidonet, 2:*@othernet   a 5D address: any of the above
//                  and its domain
//
// A number is 0 to 32767, one or more digits.  A lone number, a blank
// anywhere, an empty pattern or element, and a fifth element are
// malformed: "12" could be a zone or a net, so it must say which.
// A domain is 1 to kDomainMost ASCII letters, digits, '-', '_' and '.';
// an empty or longer one, or another character in it, is malformed.
// The record's fields are signed 16-bit: one of 32768 up reads negative,
// and only '*' matches it.
bool AddAddressPatterns(const char *text, Selection &s);

/*
 * The name selection, the text as given (foldName cleared: the text's
 * folded form is to be made again); false, s unchanged, when text is
 * longer than kNameTextMost bytes.
 */
bool SetNameSelection(const char *text, Selection &s);

#endif
