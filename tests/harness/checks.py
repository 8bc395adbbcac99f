"""How a check ends other than by passing: the faults it raises (the first
one ends the check), and the check that does not apply where it runs."""

# The exit code of a check that was skipped: what tests/CMakeLists.txt gives
# CTest as the SKIP_RETURN_CODE of the checks that may be.
SKIP_EXIT_CODE = 77


class Failure(Exception):
    """The program did not behave as it must."""


class WineFailure(Failure):
    """Wine itself failed to run a program of the check's own, so nothing was
    learnt about trivolan."""


class Skipped(Exception):
    """The check does not apply where it runs (to the Wine it runs on, say);
    CTest reports it as skipped, not passed."""


def check(condition, message):
    if not condition:
        raise Failure(message)
