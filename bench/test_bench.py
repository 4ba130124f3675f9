"""The run time of `test -f FILE` in the C locale, against that of an empty C program."""

import os
import statistics
import subprocess
import sys

from figures import BUILD_DIR, report

ROUNDS = 5000
NANOSECONDS_PER_MICROSECOND = 1000


def median_times(programs, arguments):
    """Each program's median run time, in microseconds."""
    # Moves between processors would vary the times by more than the programs differ.
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    output = subprocess.check_output(
        [BUILD_DIR / "bench/time_runs", str(ROUNDS), *programs, "--", *arguments],
        env={"LC_ALL": "C"})
    rounds = [map(int, line.split()) for line in output.splitlines()]
    return [statistics.median(times) / NANOSECONDS_PER_MICROSECOND for times in zip(*rounds)]


def main():
    command, empty = median_times(
        [BUILD_DIR / "out/test", BUILD_DIR / "bench/empty_program"], ["-f", __file__])
    return report("test -f FILE", command / empty, "times an empty C program",
                  f"{command:.0f} us against {empty:.0f} us, medians of {ROUNDS} runs",
                  at_most=1.15)


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
