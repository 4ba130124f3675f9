"""Every operator, on real files and terminals."""

import itertools
import operator
import os
import pathlib
import shutil
import stat
import tempfile
import unittest

from command import PROGRAM, CommandTest, locale, preload

# Who root becomes for the tests. The two differ, so that a mix-up shows.
OTHER_USER = 65534
OTHER_GROUP = 65533


class Strings(CommandTest):
    def test_comparisons(self):
        self.check([
            ("a = a", True), ("a = ab", False), ("'' = ''", True), ("1 = 01", False),
            ("a == a", True), ("a == b", False),
            ("a != b", True), ("b != a", True), ("a != a", False),
            ("a < b", True), ("b < a", False), ("a < a", False),
            ("b > a", True), ("a > b", False), ("a > a", False),
            ("-n a", True), ("-n ''", False), ("-z a", False), ("-z ''", True),
        ])

    def test_order_is_the_locales(self):
        for environment, by_alphabet in [({}, False), (locale("UTF-8"), True)]:
            self.check([("a < B", by_alphabet), ("B > a", by_alphabet), ("é < f", by_alphabet),
                        ("a = A", False)], env=environment)

    def test_unknown_unary_operators(self):
        self.check((f"{word} x", f"'{word}': unary operator expected")
                   for word in ["-q", "-l", "-a", "-o", "--"])


class Integers(CommandTest):
    def test_each_operator(self):
        self.check((f"{left} -{name} 2", getattr(operator, name)(left, 2))
                   for name in ["eq", "ne", "lt", "le", "gt", "ge"] for left in [1, 2, 3])

    def test_order_is_by_exact_value(self):
        huge = "9" * 400
        numbers = [f"-{huge}", "-10", "-9", "-007", "-0", "000", "+0", "7", " +007\t", "19", "21",
                   str(2**64 - 1), str(2**64), "1" + "0" * 24, huge[:-1] + "8", huge]
        for left, right in itertools.product(numbers, repeat=2):
            self.check([([left, "-lt", right], int(left) < int(right)),
                        ([left, "-eq", right], int(left) == int(right))])

    def test_form(self):
        self.check(([text, "-eq", "1"], f"invalid integer '{text}'") for text in
                   ["", " ", "+", "-", "+-1", "-+1", "--1", "- 1", "0x10", "1e3", "1.0", "4 2"])
        self.check([
            ([" \t\n\v\f\r-5 \t\n\v\f\r", "-eq", "-5"], True),
            ("x -eq y", "invalid integer 'x'"),
            ("1 -eq y", "invalid integer 'y'"),
        ])
        self.check([("٣ -eq 3", "invalid integer ‘٣’")], env=locale("UTF-8"))

    def test_lengths(self):
        self.check([
            ("-l abc -eq 3", True),
            ("3 -eq -l abc", True),
            ("-l '' -eq 0", True),
            ("-l é -eq 2", True),
            ("-l abcdefghij -gt -l abc", True),
            ("-l abc -eq -l de", False),
            ("2 -eq -l", "invalid integer ‘-l’"),
        ], env=locale("UTF-8"))

    def test_lengths_with_other_operators(self):
        self.check([
            ("-l abc = abc", True),
            ("b = -l b", False),
            ("-l -l = -l b", True),
        ])
        for word in ["-ef", "-nt", "-ot"]:
            self.check((words, f"{word} does not accept -l")
                       for words in [f"a {word} -l b", f"-l a {word} b"])


class Terminals(CommandTest):
    def test_descriptors(self):
        controller, terminal = os.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        self.check([
            ("-t 1", True),
            ("-t ' +01 '", True),
            ("-t 0", False),
            ("-t 2", False),
            ("-t -1", False),
            # Cut to 32 or 64 bits, these would be 1.
            (f"-t {2**32 + 1}", False),
            (f"-t {1 - 2**32}", False),
            (f"-t {2**64 + 1}", False),
            ("-t x", "invalid integer 'x'"),
        ], stdout=terminal)
        self.check([("-t 1", False), (f"-t {terminal}", True)], pass_fds=[terminal])


class Files(CommandTest):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.folder.chmod(0o755)

    def check(self, cases, **options):
        super().check(cases, cwd=self.folder, **options)

    def make(self, name, mode=0o644, kind=stat.S_IFREG):
        path = self.folder / name
        os.mknod(path, kind)
        # The set-group-ID bit is kept only on a file of one's own group.
        os.chown(path, -1, os.getegid())
        path.chmod(mode)
        return path

    def block_device(self):
        """A block device's name, and the environment in which it is one."""
        try:
            return self.make("block", kind=stat.S_IFBLK), {}
        except PermissionError:
            for path in pathlib.Path("/dev").iterdir():
                if path.is_block_device():
                    return path, {}
        return self.make("block"), preload("block_device")

    def test_kinds(self):
        self.make("regular")
        self.make("fifo", kind=stat.S_IFIFO)
        self.make("socket", kind=stat.S_IFSOCK)
        for name, target in [("link", "regular"), ("dangling", "missing"), ("loop", "loop")]:
            (self.folder / name).symlink_to(target)
        letters = "efdbcpShL"
        true_letters = {
            "regular": "ef", ".": "ed", "/dev/null": "ec", "fifo": "ep", "socket": "eS",
            "link": "efhL", "dangling": "hL", "loop": "hL", "regular/": "",
        }
        self.check(([f"-{letter}", name], letter in true)
                   for name, true in true_letters.items() for letter in letters)
        device, environment = self.block_device()
        self.check((([f"-{letter}", device], letter in "eb") for letter in letters),
                   env=environment)

    def test_a_name_that_cannot_be_examined_is_false_and_no_error(self):
        self.check(([f"-{letter}", name], False)
                   for name in ["missing", "", "x" * 5000] for letter in "efdbcpShLgkusNGOrwx")

    def test_mode_bits(self):
        bits = {"u": stat.S_ISUID, "g": stat.S_ISGID, "k": stat.S_ISVTX}
        for name, bit in bits.items():
            self.make(name, 0o755 | bit)
        self.check((f"-{letter} {name}", letter == name) for letter in bits for name in bits)

    def test_size(self):
        for size in [0, 1, 2**32]:
            os.truncate(self.make(str(size)), size)
            self.check([(f"-s {size}", size > 0)])

    def test_times(self):
        # From oldest to newest, in nanoseconds. The last has the smaller fraction of a second.
        times = [-5_000_000_000, 7_000_000_001, 7_000_000_002, 8_000_000_000]
        for time in times:
            os.utime(self.make(f"at{time}"), ns=(times[2], time))
            self.check([(f"-N at{time}", time > times[2])])
        names = ["missing"] + [f"at{time}" for time in times]
        for (i, left), (j, right) in itertools.product(enumerate(names), repeat=2):
            self.check([(f"{left} -nt {right}", i > j), (f"{left} -ot {right}", i < j)])
        os.utime(self.make("just-written"), ns=(times[1], times[2]))
        self.check([("-N just-written", True)])

    def test_identity(self):
        os.link(self.make("file"), self.folder / "hard")
        (self.folder / "soft").symlink_to("file")
        self.make("other")
        self.check([
            ("file -ef hard", True),
            ("soft -ef file", True),
            ("file -ef other", False),
            ("file -ef missing", False),
            ("missing -ef missing", False),
            ("/proc -ef /sys", False),  # Both are inode 1, of different devices.
        ])

    def test_access_and_ownership_of_an_ordinary_user(self):
        modes = {"r": 0o400, "w": 0o200, "x": 0o100, "none": 0o077}
        files = [self.make(name, mode) for name, mode in modes.items()]
        cases = [(f"-{letter} {name}", letter == name) for letter in "rwx" for name in modes]
        cases += [("-x .", True), ("-O r", True), ("-G r", True), ("-O /", False),
                  ("-G /", os.getegid() == 0 and os.geteuid() != 0)]
        if os.geteuid() != 0:
            self.check(cases)
            return

        for path in files:
            os.chown(path, OTHER_USER, OTHER_GROUP)
        # The build folder may be closed to that user.
        program = pathlib.Path(shutil.copy(PROGRAM, self.folder))
        program.chmod(0o755)

        def become_other(real_user, real_group):
            os.setgroups([])
            os.setregid(real_group, OTHER_GROUP)
            os.setreuid(real_user, OTHER_USER)

        self.check(cases, executable=program,
                   preexec_fn=lambda: become_other(OTHER_USER, OTHER_GROUP))
        # It is the effective IDs that count, even when the real ones are root's.
        self.check(cases, executable=program, preexec_fn=lambda: become_other(0, 0))


if __name__ == "__main__":
    unittest.main()
