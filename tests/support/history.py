"""
Call-history records made field by field, the one writer of them for the
Python tests that write history files of their own: 102 bytes, nine
16-bit little-endian numbers (year, month, day, hour, minute, then zone,
net, node, point after a word nobody reads), the name in 80 bytes from
byte 21, as core/record.h reads them.  Also the numbered calls the tests
on a pseudo-terminal list, and how a listing's line shows one.
"""
import struct

RECORD = 102
NAME_AT, NAME_SIZE = 21, 80
# year month day hour minute zone net node point
FIELD_AT = (0, 2, 4, 6, 8, 12, 14, 16, 18)

# The bytes no reader looks at: the word at 10, byte 20 and the last one.
UNREAD_AT = (10, 11, 20, 101)
# What they hold: left blank (the last byte apart), or marked with bytes
# a listing would show were it to read them.
BLANK = b"\0\0\0\xff"
MARKED = b"\x5a\x5a\x77\xee"


def record(fields, name, unread=BLANK):
    """The record of the nine fields and the name's bytes (cut at 80),
    the bytes nobody reads set to `unread`."""
    r = bytearray(RECORD)
    for at, v in zip(FIELD_AT, fields):
        struct.pack_into("<h", r, at, v)
    for at, b in zip(UNREAD_AT, unread):
        r[at] = b
    r[NAME_AT:NAME_AT + min(len(name), NAME_SIZE)] = name[:NAME_SIZE]
    return bytes(r)


def write_records(path, records):
    """A history file of the records (any pieces of bytes), in order."""
    with open(path, "wb") as f:
        f.write(b"".join(records))
    return path


def write_calls(path, calls):
    """A history file of calls given as (when, address, name): when the
    five date and time fields, address the four of the address."""
    return write_records(path, (record(list(when) + list(address), name)
                                for when, address, name in calls))


# The numbered calls: call N at node N of 2:341, all at 9:05 on 24 May
# 1996, named "Call N", the bytes nobody reads marked.

def numbered_call(number):
    """Call `number`'s record."""
    return record((1996, 5, 24, 9, 5, 2, 341, number, 0), b"Call %d" % number, MARKED)


def write_numbered(path, calls):
    """A history file of the numbered calls 0..calls-1."""
    return write_records(path, (numbered_call(i) for i in range(calls)))


def call_name(number):
    """The name as a line shows it: padded, so "Call 2 " is not "Call 20"."""
    return "Call %d " % number


def call_line(number, prefix_columns=35):
    """Call `number`'s whole line as the listing shows it: the date, time
    and address padded to 35 columns (the plug-in's colour bytes count in
    its padding: 32 there), the name to 42."""
    prefix = "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d " % (24, 5, 1996, 9, 5, 2, 341, number, 0)
    return prefix.ljust(prefix_columns) + ("Call %d" % number).ljust(42)
