/*
 * The calls as rows for scripts: TSV, CSV or JSON Lines, one row per
 * call, the name in UTF-8 (charset.h).  Every row is whole and valid in
 * its format whatever bytes the record holds.
 */
#ifndef ZELGA_REPORTS_ROWS_H
#define ZELGA_REPORTS_ROWS_H

#include <cstddef>

#include "output_format.h"
#include "record.h"

/* The header line, if the format has one (tsv and csv; json and the
 * formats that are no rows have none), through OutPut (unix/output.h). */
void WriteHeader(Output f);

/* Room for any row, its line end included: the JSON of nine fields of
 * "-32768" and of a name (at most kNameUtf8Most - 1 bytes) whose every
 * byte needed six. */
enum : size_t { kRowMost = 2048 };

/*
 * The row for the record, its line end included, into buf (kRowMost
 * bytes); returns its length.
 *
 * The date is "%04d-%02d-%02d" and the time "%02d:%02d" of the fields as
 * recorded, never corrected: a month of 13 is "13", and a negative value
 * has its sign inside the width, as printf puts it (year -5 is "-005",
 * month -1 is "-1").  The address is "%d:%d/%d.%d".  The name is decoded
 * by NameToUtf8, so it holds no tab, CR or LF.
 *
 *   tsv   date TAB time TAB address TAB name LF; no quoting or escapes
 *         (none is needed: no field holds a tab or a line end).
 *   csv   RFC 4180 but for the line ends, which are LF as everywhere else
 *         on the system (Python's csv, pandas and spreadsheet imports read
 *         both); a name holding a comma or a quote is quoted, its quotes
 *         doubled; any field a spreadsheet would run as a formula is
 *         guarded as CsvText says.
 *   json  one object per line: date, time, zone, net, node, point,
 *         address, name; the numbers as numbers, " \ and any control
 *         character escaped in the strings.
 *
 * A format that is no rows (IsRows) makes none: 0.
 */
size_t FormatRow(const Historia &h, Output f, char *buf);

/*
 * Whether the CSV is written as zelga has the fields (--csv-raw), for
 * programs that want the names' bytes: false by default.
 */
extern bool bCsvRaw;

/*
 * A text as a CSV field, quoted when it must be (RFC 4180): at o, which
 * has room for 2 n + 3 bytes; returns the end.  Unless bCsvRaw, a text
 * that begins with '=', '+', '-', '@', a tab or a CR, which a spreadsheet
 * opening the file would run as a formula (=HYPERLINK(...), +cmd|...),
 * is quoted with a ' before it inside the quotes: the spreadsheet shows
 * it as text, and a CSV reader gets it back with its leading '.
 */
char *CsvText(char *o, const char *s, size_t n);

/* The inside of a JSON string for the text, at o, which has room for
 * 6 n bytes; returns the end. */
char *JsonText(char *o, const char *s, size_t n);

/* One row for the record through OutRoom (unix/output.h); no allocation. */
void WriteRow(const Historia &h, Output f);

/* The rows of the calls picked, in format f, and the end of the program
 * (0): the run of --format tsv, csv or json. */
[[noreturn]] void ListRows(int argc, char **argv, Output f);

#endif
