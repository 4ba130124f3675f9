"""Runs the file-test command on tables of cases."""

import os
import pathlib
import shlex
import subprocess
import unittest

BUILD_DIR = pathlib.Path(os.environ["BUILD_DIR"])
PROGRAM = BUILD_DIR / "out/test"
FIXTURES = BUILD_DIR / "tests/test"

# The program looks for catalogs in a fixed folder, /usr/share/locale/$LANGUAGE. This leads from
# there to ours.
TRANSLATED = {"LANGUAGE": f"../../..{FIXTURES}/catalogs"}


def locale(charmap):
    return {"LOCPATH": FIXTURES / "locales", "LC_ALL": f"en_US.{charmap}"}


def preload(library):
    # By its name alone, because LD_PRELOAD cannot hold a path with a blank in it.
    return {"LD_LIBRARY_PATH": FIXTURES, "LD_PRELOAD": f"lib{library}.so"}


def run(words, name="test", **options):
    """`words` is a list, or a line to split as a shell would. The default locale is "C"."""
    if isinstance(words, str):
        words = shlex.split(words)
    defaults = {"executable": PROGRAM, "env": {}, "stdin": subprocess.DEVNULL,
                "stdout": subprocess.PIPE, "stderr": subprocess.PIPE, "timeout": 60}
    return subprocess.run([name, *words], check=False, **defaults | options)


class CommandTest(unittest.TestCase):
    def check(self, cases, **options):
        """Each case is (words, outcome): True, False, or the error message as text or bytes."""
        for words, outcome in cases:
            if isinstance(outcome, bool):
                expected = (0 if outcome else 1, b"")
            else:
                message = outcome.encode() if isinstance(outcome, str) else outcome
                expected = (2, b"test: " + message + b"\n")
            with self.subTest(words=words[:80]):
                result = run(words, **options)
                self.assertEqual((result.returncode, result.stderr), expected)
                self.assertFalse(result.stdout)
