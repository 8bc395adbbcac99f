"""The faults an end-to-end check raises: the first one ends the check."""


class Failure(Exception):
    """The program did not behave as it must."""


class WineFailure(Failure):
    """Wine itself failed to run a program of the check's own, so nothing was
    learnt about trivolan."""


def check(condition, message):
    if not condition:
        raise Failure(message)
