"""How a benchmark finds the build and reports a figure."""

import os
import pathlib

BUILD_DIR = pathlib.Path(os.environ["BUILD_DIR"])


def report(name, value, unit, detail, *, at_most=None, at_least=None):
    """Prints one figure beside its target and returns whether it meets that target."""
    if at_most is not None:
        target, met = f"at most {at_most:g}", value <= at_most
    else:
        target, met = f"at least {at_least:g}", value >= at_least
    print(f"{name}: {value:.2f} {unit} ({target}{'' if met else ', MISSED'}); {detail}")
    return met
