"""Runs the program that $ZV_TOOL names, in a folder of the test's own."""

import os
import pathlib
import subprocess
import tempfile
import time
import unittest

TOOL = os.environ["ZV_TOOL"]
FIXTURES = pathlib.Path(os.environ["BUILD_DIR"]) / "tests/zv-tool"
TIMEOUT = 120


def locale(charmap):
    """The environment for a locale that the build made."""
    return {"LOCPATH": str(FIXTURES / "locales"), "LC_ALL": f"en_US.{charmap}"}


def preload(*libraries):
    # By their names alone, because LD_PRELOAD cannot hold a path with a blank in it. The
    # sanitizers' runtime then no longer comes first, which does no harm here.
    return {"LD_LIBRARY_PATH": str(FIXTURES),
            "LD_PRELOAD": " ".join(f"lib{library}.so" for library in libraries),
            "ASAN_OPTIONS": "verify_asan_link_order=0"}


def process_state(process):
    """The state letter in /proc, as R running or T stopped; None once the process has ended."""
    try:
        with open(f"/proc/{process.pid}/stat", encoding="utf-8") as status:
            state = status.read().rpartition(")")[2].split()[0]
    except FileNotFoundError:
        return None
    return None if state in "XZ" else state


def wait_until(condition, process):
    """Waits until `condition` holds while `process` runs."""
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"the program ended or took too long: {process.args}")
        time.sleep(0.01)


def environment(**settings):
    inherited = {name: value for name, value in os.environ.items()
                 if not name.startswith(("LANG", "LC_", "G_MESSAGES_DEBUG"))}
    return {**inherited, "LC_ALL": "C.UTF-8", **settings}


class ToolTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name).resolve()

    def write(self, name, contents):
        path = self.folder / name
        path.write_bytes(contents.encode() if isinstance(contents, str) else contents)
        return path

    def start(self, *words, env=None, **options):
        options = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **options}
        process = subprocess.Popen([TOOL, *words], cwd=self.folder, env=environment(**env or {}),
                                   **options)
        self.addCleanup(process.kill)
        return process

    def finish(self, process, status=0):
        """Returns the output. Standard error must be empty: the sanitizers report there."""
        output, errors = process.communicate(timeout=TIMEOUT)
        self.assertEqual(errors.decode(errors="replace"), "")
        self.assertEqual(process.returncode, status, output[:1000])
        return output.decode()

    def tool(self, *words, status=0, **options):
        return self.finish(self.start(*words, **options), status)

    def failure(self, *words, **options):
        """Returns the message of a failure that is no usage error, without the test's folder."""
        output = self.tool(*words, status=1, **options)
        self.assertRegex(output, r"\A.+\n\Z")
        return output.replace(f"{self.folder}/", "").rstrip("\n")

    def compile(self, xml, *options, name="a", env=None):
        self.write(f"{name}.xml", xml)
        self.assertEqual(self.tool("compile", *options, f"{name}.zerv", f"{name}.xml", env=env), "")
        return self.folder / f"{name}.zerv"
