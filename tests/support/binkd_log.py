"""
binkd's log lines, for tests that make a log by hand: each line as
binkd 1.1 writes it ("+ 26 Dec 10:01:00 [PID] text"), and whole
sessions of the usual lines.
"""

# zelga's rows of a log: the TSV and CSV columns, and the JSON keys.
COLUMNS = ["date", "time", "address", "name", "direction", "result", "reason", "closed",
           "addresses", "sysop", "location", "mailer", "host", "ip", "protected", "files_sent",
           "bytes_sent", "files_received", "bytes_received", "seconds"]
KEYS = ["date", "time", "zone", "net", "node", "point", "address", "name", "direction", "result",
        "reason", "closed", "addresses", "sysop", "location", "mailer", "host", "ip", "protected",
        "files_sent", "bytes_sent", "files_received", "bytes_received", "seconds"]


def line(pid, when, text, marker="+"):
    """One line; when is (day, "Mon", hour, minute, second)."""
    day, mon, hour, minute, second = when
    return "%s %02d %s %02d:%02d:%02d [%d] %s\n" % (marker, day, mon, hour, minute, second,
                                                   pid, text)


def incoming(pid, when, node, system, ok=True, sent=(0, 0), received=(0, 0),
             akas=(), ip="10.0.0.1", end=True):
    """An incoming session from 2:5020/node; sent and received are (files,
    bytes); end=False leaves it open (no done line)."""
    lines = [line(pid, when, "incoming session with %s" % ip),
             line(pid, when, "SYS %s" % system, "-"),
             line(pid, when, "ZYZ Sysop %d" % node, "-"),
             line(pid, when, "LOC Place %d" % node, "-"),
             line(pid, when, "VER binkd/1.1a-115/Linux binkp/1.1", "-")]
    for a in ("2:5020/%d@fidonet" % node,) + tuple(akas):
        lines.append(line(pid, when, "addr: %s" % a))
    if end:
        lines.append(line(pid, when, "done (from 2:5020/%d@fidonet, %s, S/R: %d/%d (%d/%d bytes))"
                          % (node, "OK" if ok else "failed", sent[0], received[0], sent[1],
                             received[1])))
    return lines


def refused(pid, when, node):
    """An outgoing call to 2:5020/node that never connected."""
    return [line(pid, when, "call to 2:5020/%d@fidonet" % node),
            line(pid, when, "trying 127.0.0.1 [127.0.0.1]:24554...", " "),
            line(pid, when, "connection to 2:5020/%d@fidonet failed: Connection refused" % node,
                 "?")]
