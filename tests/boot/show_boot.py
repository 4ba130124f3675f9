"""Boots the image once on the firmware that the argument names, and shows the serial console."""

import sys
import time

from emulator import BUILD_DIR, Machine, Report

# A kernel other than the stand-in does not end the emulator.
TIME_LIMIT_SECONDS = 60


def main(firmware):
    with Machine(firmware) as machine:
        machine.load("earlyprintk=ttyS0,115200 dummy.numdummies=3", initrd=BUILD_DIR / "out/dummy")
        machine.start()
        deadline = time.monotonic() + TIME_LIMIT_SECONDS
        shown = 0
        while machine.running and time.monotonic() < deadline:
            time.sleep(0.1)
            whole_lines = machine.console.rfind("\n") + 1
            print(machine.console[shown:whole_lines], end="", flush=True)
            shown = whole_lines
        print(machine.console[shown:], end="")
        if Report.LAST_LINE not in machine.console:
            sys.exit("\nThe boot ended without the stand-in kernel's last line.")


if __name__ == "__main__":
    main(sys.argv[1])
