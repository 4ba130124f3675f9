"""Runs the program that $ZV_TOOL names, in a folder of the test's own."""

import os
import pathlib
import subprocess
import tempfile
import unittest

TOOL = os.environ["ZV_TOOL"]
TIMEOUT = 120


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
