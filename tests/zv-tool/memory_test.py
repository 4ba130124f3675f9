"""The peak memory of dump and export: the silo, their text, and no copies of that."""

import os
import unittest

from tool import ToolTest

MIB = 1 << 20
ITEMS = 700_000  # About 40 MB of XML, so that one more copy of a text would show.


def peak_limit(silo_size, text_size):
    return silo_size + 1.5 * text_size + 16 * MIB


class PeakMemory(ToolTest):
    def run_counting(self, *words, env=None):
        """Returns the size of the output and the peak memory in bytes."""
        process = self.start(*words, stderr=None, env=env)
        size = 0
        while chunk := process.stdout.read(MIB):
            size += len(chunk)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(process.returncode, 0)
        return size, usage.ru_maxrss * 1024

    def test_dump_and_export_keep_their_text_once(self):
        # Written piece by piece: the peak of a process includes what it had before its exec.
        with open(self.folder / "a.xml", "w", encoding="utf-8") as xml:
            xml.write("<list>\n")
            for n in range(ITEMS):
                xml.write(f'  <item id="{n}" k="{n % 997}">text {n} and more</item>\n')
            xml.write("</list>\n")
        self.tool("compile", "a.zerv", "a.xml")
        silo_size = (self.folder / "a.zerv").stat().st_size
        # In the C locale, the dump is converted into its character set.
        for command, env in [("dump", {}), ("dump", {"LC_ALL": "C"}), ("export", {})]:
            with self.subTest(command, env=env):
                text_size, peak = self.run_counting(command, "a.zerv", env=env)
                self.assertLessEqual(peak, peak_limit(silo_size, text_size))


if __name__ == "__main__":
    unittest.main()
