/*
 * The calls as rows for scripts: TSV, CSV or JSON Lines, one row per
 * call, the name in UTF-8 (charset.h).  Every row is whole and valid in
 * its format whatever bytes the record holds.  A call that is also a
 * session (binkd's log) has the session's fields after the record's.
 */
#ifndef ZELGA_REPORTS_ROWS_H
#define ZELGA_REPORTS_ROWS_H

#include <cstddef>

#include "output_format.h"
#include "record.h"
#include "session.h"

/*
 * The header line, if the format has one (tsv and csv; json and the
 * formats that are no rows have none), through OutPut (unix/output.h):
 * the session's columns after the record's when the calls are sessions.
 */
void WriteHeader(Output f, bool sessions = false);

/* Room for a session's text in UTF-8 with its NUL: every byte of it may
 * become three (charset.h), and no more are taken. */
enum : size_t { kSessionUtf8Most = 3 * kSessionTextMost + 1 };

/* Room for a record's row, its line end included: the JSON of nine
 * fields of "-32768" and of a name (at most kNameUtf8Most - 1 bytes)
 * whose every byte needed six. */
enum : size_t { kRecordRowMost = 2048 };

/*
 * Room for any row, a session's too: the record's, then seven texts
 * (the system name, addresses, sysop, location, mailer, host, IP) of
 * kSessionUtf8Most - 1 bytes, each quoted (a decoded text holds no
 * control character, so a byte escaped or doubled is a one-byte
 * character of a byte of the log: three bytes at most either way), the
 * addresses' own quotes and commas (an address is one byte at the
 * least, so 128 of them), and the keys and the numbers at their widest.
 */
enum : size_t {
	kRowMost = kRecordRowMost + 7 * (kSessionUtf8Most - 1 + 3) + 3 * (kSessionTextMost / 2 + 1) + 1024
};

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
 * The row of a call that is a session: the record's fields as above but
 * the name, which is the session's system name whole (the record holds
 * its first 80 bytes), then the session's.  Every text from the log is
 * decoded as the name is (NameToUtf8), and quoted or escaped as the
 * name is; the numbers are decimal.  A null session is FormatRow's row.
 *
 *   tsv, csv   after the name: direction (in, out), result (ok, failed),
 *         reason ("" or its words, ReasonName), closed (yes, no),
 *         addresses (as logged, the main one first, one space apart),
 *         sysop, location, mailer, host, ip, protected (yes, no),
 *         files_sent, bytes_sent, files_received, bytes_received, seconds.
 *   json  after "name": the same keys, closed and protected true or
 *         false, addresses an array of strings, the numbers as numbers.
 */
size_t FormatSessionRow(const Historia &h, const Session *session, Output f, char *buf);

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

/* One row for the call through OutRoom (unix/output.h): the record's, or
 * the session's when gSession says the call is one; no allocation. */
void WriteRow(const Historia &h, Output f);

/* The rows of the calls picked, in format f, and the end of the program
 * (0): the run of --format tsv, csv or json. */
[[noreturn]] void ListRows(int argc, char **argv, Output f);

#endif
