"""Checks that are counted, not raised, so that one run of a tools' test
reports every fault it finds."""

failures = []


def check(condition, message):
    """Counts and prints a fault when condition is false; returns it."""
    if not condition:
        failures.append(message)
        print(f'FAILED: {message}')
    return condition
