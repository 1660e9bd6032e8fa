"""
The failures of a Python test script: each check that does not hold (or
each problem a case reports) is told at once and kept, and the script's
status says whether any was.
"""

failures = []


def check(ok, what):
    """ok, after telling what failed when it does not hold."""
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def fail(what, problem):
    """A problem of what, told as a failure."""
    check(False, "%s: %s" % (what, problem))


def report(what, problems):
    """Each of problems told as a failure of what; whether there was none."""
    for problem in problems:
        fail(what, problem)
    return not problems


def finish(passed):
    """The script's exit status, with the last line it prints."""
    if failures:
        print("%d failures" % len(failures))
        return 1
    print(passed)
    return 0
