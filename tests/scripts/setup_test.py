"""scripts/setup against a package tool of our own, which installs nothing."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(os.environ["SOURCE_DIR"])

# Stand-ins for the package tools. The fake apt-get talks as much as the real one, and fails where
# the case asks it to.
DPKG_QUERY = """#!/bin/sh
[ -f "$FAKE/installed" ] && cat "$FAKE/installed"
exit 0
"""
APT_GET = """#!/bin/sh
echo "$*" >>"$FAKE/calls"
i=0
while [ $i -lt 200 ]; do echo "Reading database ... $i%"; i=$((i + 1)); done
case "$1 $FAIL_AT" in
  "$FAIL_AT $FAIL_AT") echo "E: Unable to locate package no-such-package"; exit 100 ;;
esac
exit 0
"""
SUDO = """#!/bin/sh
exec "$@"
"""


class Setup(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.fake = self.folder / "bin"
        self.fake.mkdir()
        for name, text in [("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", SUDO)]:
            (self.fake / name).write_text(text)
            (self.fake / name).chmod(0o755)
        # A copy of the scripts, so that the zstd source is looked for in a tree of this test's.
        scripts = self.folder / "tree/scripts"
        scripts.mkdir(parents=True)
        for name in ("setup", "common.sh"):
            shutil.copy2(SOURCE_DIR / "scripts" / name, scripts)
        self.build = self.folder / "build"
        self.log = self.build / "setup.log"

    def setup(self, fail_at=""):
        environment = {"PATH": f"{self.fake}:{os.environ['PATH']}", "FAKE": str(self.fake),
                       "FAIL_AT": fail_at, "BUILD_DIR": str(self.build), "LC_ALL": "C"}
        return subprocess.run([self.folder / "tree/scripts/setup", "-DZSTD_SOURCE_DIR=elsewhere"],
                              env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60, check=False)

    def calls(self):
        path = self.fake / "calls"
        return path.read_text().splitlines() if path.exists() else []

    def test_installing_says_one_line_and_keeps_the_rest_in_a_log(self):
        result = self.setup()
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = (result.stdout + result.stderr).splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^Installing g\+\+ .*clang-tidy; the details go to ")
        self.assertTrue(lines[0].endswith(str(self.log)))
        self.assertEqual(self.log.read_text().count("Reading database"), 400)
        self.assertEqual([call.split()[0] for call in self.calls()], ["update", "install"])

    def test_a_failure_shows_the_end_of_the_log(self):
        for step in ("update", "install"):
            with self.subTest(step=step):
                result = self.setup(fail_at=step)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.count("\n"), 1)
                self.assertIn("E: Unable to locate package no-such-package\n", result.stderr)
                self.assertIn("Reading database ... 199%", result.stderr)
                self.assertNotIn("Reading database ... 100%", result.stderr)
                self.assertIn(f"The whole output is in {self.log}", result.stderr)
                self.assertIn("E: Unable to locate package", self.log.read_text())

    def test_nothing_missing_is_silent_and_calls_no_package_tool(self):
        packages = subprocess.run(
            ["bash", "-c", f"source <(sed -n '/^packages=(/,/^)/p' {SOURCE_DIR}/scripts/setup)"
             " && printf 'installed %s\\n' \"${packages[@]}\""],
            capture_output=True, text=True, check=True).stdout
        (self.fake / "installed").write_text(packages)
        result = self.setup()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.calls(), [])
        self.assertFalse(self.log.exists())


if __name__ == "__main__":
    unittest.main()
