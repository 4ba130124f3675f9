"""Tests that boot the image. They run side by side, and one that fails shows its consoles."""

import os
import random
import struct
import sys
import unittest
import zlib
from concurrent.futures import ThreadPoolExecutor

from emulator import BUILD_DIR, IMAGE, MIB, Machine
from image_file import ImageFile

TEST_FILES = BUILD_DIR / "tests/boot"

PHYSICAL_LINK_ADDRESS = 16 * MIB
VIRTUAL_LINK_ADDRESS = 0xffffffff81000000
USABLE_RAM = 1


def noise(size, seed=1):
    return random.Random(seed).randbytes(size)


def summary(data):
    """As the kernel reports data."""
    return {"size": len(data), "crc32": zlib.crc32(data)}


def damaged_image():
    """The image with its payload's checksum spoilt."""
    image = ImageFile(IMAGE)
    checksum_and_trailer = struct.calcsize("<II")
    image.bytes[image.payload_range().stop - checksum_and_trailer] ^= 1
    return bytes(image.bytes)


class BootTest(unittest.TestCase):
    def setUp(self):
        self.machines = []

    def machine(self, *arguments, **options):
        self.machines.append(Machine(*arguments, **options))
        self.addCleanup(self.machines[-1].close)
        return self.machines[-1]

    def assert_has(self, fields, **expected):
        self.assertEqual({name: fields.get(name) for name in expected}, expected)

    def arrived(self, report):
        """Checks what must hold after every boot, and returns the report."""
        self.assertEqual((report["fix-ups"], report["contents"]), ("ok", "ok"))
        start, size = report.number("physical address"), report.number("size")
        self.assertEqual((start % (2 * MIB), report.number("virtual address") % (2 * MIB)), (0, 0))
        self.assertGreaterEqual(start, PHYSICAL_LINK_ADDRESS)
        self.assertTrue(any(
            ram["type"] == USABLE_RAM and ram["start"] <= start <= ram["start"] + ram["size"] - size
            for ram in report.all_fields("memory")), "the kernel is not in usable memory")
        self.assertNotIn(0, report.fields("page entries").values(), "something is not mapped")
        return report

    def boot(self, machine):
        return self.arrived(machine.boot())

    def assert_random(self, boot):
        """Boots until both addresses have differed from those of the first boot."""
        physical, virtual = set(), set()
        for _ in range(8):
            report = boot()
            physical.add(report["physical address"])
            virtual.add(report["virtual address"])
            if len(physical) > 1 and len(virtual) > 1:
                return
        self.fail(f"the addresses do not vary: {physical}, {virtual}")


def _run(test):
    result = unittest.TestResult()
    test.run(result)
    lines = [f"{'ok    ' if result.wasSuccessful() else 'FAILED'} {test.id().partition('.')[2]}"]
    if not result.wasSuccessful():
        lines += [f"--- console\n{machine.console}" for machine in test.machines]
        lines += [f"{case}\n{trace}" for case, trace in result.errors + result.failures]
    print("\n".join(lines), flush=True)
    return result.wasSuccessful()


def main():
    """Runs the script's tests, or those whose names contain one of the arguments."""
    loader = unittest.TestLoader()
    loader.testNamePatterns = [f"*{word}*" for word in sys.argv[1:]] or None
    tests = [test for suite in loader.loadTestsFromModule(sys.modules["__main__"]) for test in suite]
    with ThreadPoolExecutor(min(4, os.cpu_count())) as pool:
        results = list(pool.map(_run, tests))
    sys.exit(not (results and all(results)))
