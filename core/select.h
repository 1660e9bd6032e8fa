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

/* A FidoNet address in which -1 is any ('*' or left out). */
struct AddressPattern { int32_t zone, net, node, point; };

enum { kMaxPatterns = 32 };

struct Selection {
	bool byDate = false;          /* --since or --until given */
	int64_t since = INT64_MIN;    /* inclusive, in minutes (CallMinute's scale) */
	int64_t until = INT64_MAX;    /* inclusive */
	int nPatterns = 0;            /* 0: no address selection */
	AddressPattern patterns[kMaxPatterns];
	char name[81] = "";           /* "": no name selection; else ASCII-case-insensitive substring */
};

/*
 * Minutes since 0001-01-01 00:00 of a real date and time of the
 * proleptic Gregorian calendar, or -1 when the fields are none (month 0
 * or 13, 31 April, 29 February of a common year, hour 24, minute 60, a
 * year before 1 ...).  Wall-clock minutes: every day has 1440 of them.
 */
int64_t MinuteOf(int year, int month, int day, int hour, int minute);

/* The record's date and time fields as MinuteOf gives them. */
int64_t CallMinute(const Historia &h);

/* Whether every condition of s holds for the record; a record whose
 * fields are no real date and time never matches a date selection. */
bool Selected(const Historia &h, const Selection &s);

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
//
// A number is 0 to 32767, one or more digits.  A lone number, a blank
// anywhere, an empty pattern or element, and a fifth element are
// malformed: "12" could be a zone or a net, so it must say which.
// The record's fields are signed 16-bit: one of 32768 up reads negative,
// and only '*' matches it.
bool AddAddressPatterns(const char *text, Selection &s);

/* The name selection; false, s unchanged, when text is longer than 80 bytes. */
bool SetNameSelection(const char *text, Selection &s);

#endif
