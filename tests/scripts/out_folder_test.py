"""Building a program's own target refreshes what the tests run in out/."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

CMAKE = os.environ["CMAKE"]
SOURCE_DIR = pathlib.Path(os.environ["SOURCE_DIR"])
BUILD_DIR = pathlib.Path(os.environ["BUILD_DIR"])


def cache_entry(name):
    return re.search(rf"^{name}:\w+=(.*)", (BUILD_DIR / "CMakeCache.txt").read_text(), re.M)[1]


class OutFolder(unittest.TestCase):
    def build(self, target):
        subprocess.run([CMAKE, "--build", self.folder, "--target", target, "--parallel", "4"],
                       check=True, stdout=subprocess.DEVNULL)

    def test_each_target_leaves_its_programs_in_out_as_it_made_them(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", self.folder, "-G", "Ninja",
                        f"-DZSTD_SOURCE_DIR={cache_entry('ZSTD_SOURCE_DIR')}"],
                       check=True, stdout=subprocess.DEVNULL)
        out = self.folder / "out"
        # The target, what it links, and what the tests run.
        for target, made, shipped in [
            ("file_test", "src/test/file_test", "test"),
            ("zv-tool", "out/zv-tool", "zv-tool"),
            ("zerv", "out/libzerv.so.0", "libzerv.so.0"),
            ("dummy", "modules/dummy/dummy.unsigned", "dummy"),
        ]:
            with self.subTest(target):
                self.build(target)
                self.assertTrue((out / shipped).exists())
                # Made again, as after a change to its source, while out/ holds the old one.
                (self.folder / made).unlink()
                self.build(target)
                self.assertGreaterEqual((out / shipped).stat().st_mtime_ns,
                                        (self.folder / made).stat().st_mtime_ns)


if __name__ == "__main__":
    unittest.main()
