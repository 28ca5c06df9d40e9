"""The checks of the Python test scripts: one line each, and a closing
"N passed, N failed" line."""
import sys

passed = 0
failed = 0


def check(name, got, expected):
    global passed, failed
    if got == expected:
        passed += 1
        shown = repr(got)
        print(f"ok    {name}: {shown}" if len(shown) <= 60 else f"ok    {name}")
    else:
        failed += 1
        print(f"FAIL  {name}:\n  got      {got!r}\n  expected {expected!r}")
    sys.stdout.flush()


def summary():
    """Prints the closing line; the exit status: 1 when a check failed."""
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0
