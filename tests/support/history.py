"""
Call-history records made field by field, for the Python tests that
write history files of their own: 102 bytes, nine 16-bit little-endian
numbers (year, month, day, hour, minute, then zone, net, node, point
after a word nobody reads), the name in 80 bytes from byte 21.
"""
import struct

RECORD = 102
NAME_AT, NAME_SIZE = 21, 80
# year month day hour minute zone net node point
FIELD_AT = (0, 2, 4, 6, 8, 12, 14, 16, 18)


def record(fields, name):
    """The record of the nine fields and the name's bytes (cut at 80)."""
    r = bytearray(RECORD)
    for at, v in zip(FIELD_AT, fields):
        struct.pack_into("<h", r, at, v)
    r[NAME_AT:NAME_AT + min(len(name), NAME_SIZE)] = name[:NAME_SIZE]
    r[101] = 0xFF  # never read: not part of the name
    return bytes(r)


def write_calls(path, calls):
    """A history file of calls given as (when, address, name): when the
    five date and time fields, address the four of the address."""
    with open(path, "wb") as f:
        for when, address, name in calls:
            f.write(record(list(when) + list(address), name))
    return path
