"""The command as a process: its standard streams and its libraries."""

import os
import re
import subprocess
import unittest

from command import PROGRAM, TRANSLATED, CommandTest, locale, preload, run


def stray_output(way):
    return preload("stray_output") | {"STRAY_OUTPUT": way}


def close_stdout():
    os.close(1)


class Streams(CommandTest):
    def setUp(self):
        self.full = self.enterContext(open("/dev/full", "wb"))

    def test_unused_streams_may_be_closed_or_full(self):
        cases = [("x", True), ("''", False), ("a b", "missing argument after 'b'")]
        self.check(cases, preexec_fn=close_stdout)
        self.check(cases, stdout=self.full)
        self.check(cases[:2], preexec_fn=lambda: os.closerange(0, 3))

    def test_a_write_that_fails_at_exit_is_an_error(self):
        no_space = "write error: No space left on device"
        self.check([("x", no_space), ("''", no_space)],
                   env=stray_output("buffered"), stdout=self.full)
        self.check([("x", "write error: Bad file descriptor")],
                   env=stray_output("buffered"), preexec_fn=close_stdout)

    def test_a_write_that_failed_earlier_is_an_error_without_a_cause(self):
        self.check([("-e /nonexistent", "write error"),
                    ("-t x", "invalid integer 'x'\ntest: write error")],
                   env=stray_output("flushed"), stdout=self.full)
        self.check([("x", "Schreibfehler")],
                   env=stray_output("flushed") | locale("UTF-8") | TRANSLATED, stdout=self.full)

    def test_a_failed_write_of_standard_error_is_an_error(self):
        self.assertEqual(run("x", env=stray_output("stderr"), stderr=self.full).returncode, 2)

    def test_earlier_output_comes_before_a_message(self):
        result = run("-t x", env=stray_output("buffered"), stderr=subprocess.STDOUT)
        self.assertEqual(result.stdout, b"stray;test: invalid integer 'x'\n")


class Libraries(unittest.TestCase):
    def test_only_the_c_library_is_needed(self):
        dynamic = subprocess.check_output(["readelf", "--dynamic", PROGRAM], text=True)
        self.assertEqual(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic), ["libc.so.6"])


if __name__ == "__main__":
    unittest.main()
