"""What goes into a silo and comes out again, and when and how its file is written."""

import itertools
import os
import resource
import signal
import unittest

from tool import TIMEOUT, ToolTest, preload, process_state, wait_until

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'
HEADER_SIZE = 72
# The troubles of a file system that cannot make unnamed files.
NAMED = "no-unnamed-files"


class Contents(ToolTest):
    def assert_exports(self, xml, env=None):
        """Also checks that the export compiles to an equal silo."""
        exported = self.tool("export", "a.zerv")
        self.assertEqual(exported, f"{DECLARATION}{xml}\n")
        again = self.compile(exported, name="again", env=env)
        # The header tells which input the silo came from.
        self.assertEqual(again.read_bytes()[HEADER_SIZE:],
                         (self.folder / "a.zerv").read_bytes()[HEADER_SIZE:])

    def test_round_trip(self):
        unchanged = None
        for name, xml, exported in [
            ("mixed content", "<p>a <b>b<i/></b> <b>c</b>d\n  </p>", unchanged),
            ("attributes", '<a z="1" b="" x:c="&quot;&lt;&amp;\'&#9;&#10;&#13;"/>', unchanged),
            ("escapes", "<a>&lt;&amp;]]&gt;&#13;\"'</a>", unchanged),
            ("markup", "<!--0--><a>x<!-- < -->y<?p q?></a>", "<a>x<!-- < -->y<?p q?></a>"),
            ("sections", "<a>x<![CDATA[<y>]]>&#x7a;</a>", "<a>x&lt;y&gt;z</a>"),
            ("entities", '<!DOCTYPE a [<!ENTITY e "<b>e</b>">]><a>&e;</a>', "<a><b>e</b></a>"),
            ("Latin-1", b"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe4</a><b>\xf6</b>",
             "<a>ä</a>\n<b>ö</b>"),
            ("UTF-16", "<a>ä</a>".encode("utf-16"), "<a>ä</a>"),
            ("long", f"<a>{'é' * 50_000}</a>\n" * 2 + "<b/>", unchanged),
            ("deep", "<a>" * 200_000 + "x" + "</a>" * 200_000, unchanged),
        ]:
            with self.subTest(name):
                self.compile(xml)
                self.assert_exports(exported or xml)

    def test_several_inputs(self):
        self.write("1.xml", "<one/>")
        self.write("2.xml", "<two>2</two>")
        self.tool("compile", "a.zerv", "2.xml", "1.xml", "2.xml")
        self.assert_exports("<two>2</two>\n<one/>\n<two>2</two>")
        self.assertEqual(self.tool("query", "a.zerv", "/*[2]"), "RESULT: <one/>\n")

    def test_locales(self):
        def document(*languages):
            inner = "".join(f'<t xml:lang="{name}"><u/></t>' for name in languages)
            return f"<a>({inner})</a>"

        for setting, kept in [("C", [""]), ("de_AT", ["de", ""]),
                              ("fr:pt_BR", ["pt-br", "fr", ""])]:
            with self.subTest(setting):
                env = {"LANGUAGE": setting}
                self.compile(document("de", "de_CH", "pt-br", "fr", "", "en"), env=env)
                self.assert_exports(document(*kept), env)

    def test_an_element_is_left_out_whole_and_the_text_around_it_joins(self):
        self.compile('<a>x<b xml:lang="fr"><c xml:lang="de"/>-<!--c--></b>y</a>',
                     env={"LANGUAGE": "de"})
        self.assert_exports("<a>xy</a>")

    def test_tokenize_takes_whole_names(self):
        for options, tokenized in [([], 0), (["-t", "n"], 1), (["-t", "n", "--tokenize", "s"], 3),
                                   (["-t", "n,s"], 0)]:
            with self.subTest(options):
                self.compile("<a><n>1</n><s>2<i>3</i></s>4</a>", *options)
                self.assertEqual(self.tool("dump", "a.zerv").count(", words ["), tokenized)

    def test_bad_input_names_file_and_line_and_leaves_the_old_silo(self):
        old = self.compile("<old/>").read_bytes()
        secret = self.write("secret", '<!ENTITY e "secret">')
        laughs = "".join(f'<!ENTITY e{n + 1} "{f"&e{n};" * 10}">' for n in range(12))
        for xml, message in [
            ("", "1: no element found"),
            ("<a>\n<b>\n</a>", "3: mismatched tag"),
            ("<a/>\n<b>\n&x;</b>", "3: undefined entity"),
            ("<a/>\ntext\n", "2: syntax error"),
            (b"<a>\xff</a>", "1: not well-formed"),
            (f'<!DOCTYPE a [<!ENTITY e SYSTEM "{secret}">]>\n<a>&e;</a>', "2: external entities"),
            (f'<!DOCTYPE a SYSTEM "{secret}">\n<a>&e;</a>', "2: undefined entity 'e'"),
            (f'<!DOCTYPE a [<!ENTITY e0 "laugh">{laughs}]><a>&e12;</a>', "1: limit on input"),
        ]:
            with self.subTest(message):
                self.write("bad.xml", xml)
                self.assertRegex(self.failure("compile", "a.zerv", "a.xml", "bad.xml"),
                                 f"^bad.xml:{message}")
                self.assertEqual((self.folder / "a.zerv").read_bytes(), old)


class OutputFile(ToolTest):
    def test_it_is_replaced_only_when_something_changed(self):
        silo = self.compile('<a k="1"><b/></a>', env={"LANGUAGE": "C"})
        for name, xml, options, language, replaced in [
            ("nothing", '<a k="1"><b/></a>', [], "C", False),
            ("input of the same size", '<a k="2"><b/></a>', [], "C", True),
            ("locales", '<a k="2"><b/></a>', [], "de", True),
            ("no such element tokenized", '<a k="2"><b/></a>', ["-t", "k"], "de", False),
            ("tokenized", '<a k="2"><b/></a>', ["-t", "b"], "de", True),
            ("the same tokenized", '<a k="2"><b/></a>', ["-t", "b"], "de", False),
            ("another tokenized", '<a k="2"><b/></a>', ["-t", "a"], "de", True),
            ("no longer tokenized", '<a k="2"><b/></a>', [], "de", True),
        ]:
            with self.subTest(name):
                before = silo.stat().st_ino
                self.compile(xml, *options, env={"LANGUAGE": language})
                self.assertEqual(silo.stat().st_ino != before, replaced)

    def test_a_damaged_silo_is_compiled_again_and_stays_private(self):
        silo = self.compile("<a>text</a>")
        sound = silo.read_bytes()
        silo.write_bytes(sound.replace(b"text", b"test"))
        silo.chmod(0o600)
        self.assertEqual(self.compile("<a>text</a>").read_bytes(), sound)
        self.assertEqual(silo.stat().st_mode & 0o777, 0o600)

    def test_a_write_that_fails_or_is_killed_leaves_the_old_silo(self):
        silo = self.compile("<old/>")
        old = silo.read_bytes()
        self.write("a.xml", f"<a>{'x' * 10_000}</a>")
        for action, status in [(signal.SIG_IGN, 1), (signal.SIG_DFL, -signal.SIGXFSZ)]:
            def limit_files():
                signal.signal(signal.SIGXFSZ, action)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

            process = self.start("compile", "a.zerv", "a.xml", preexec_fn=limit_files)
            process.communicate(timeout=TIMEOUT)
            self.assertEqual(process.returncode, status)
            self.assertEqual(silo.read_bytes(), old)

    def take_litter(self, files):
        """Removes and returns the files that were not there before."""
        litter = sorted(set(self.folder.iterdir()) - set(files))
        for path in litter:
            path.unlink()
        return litter

    def stopped_compile(self, troubles, **options):
        """A compile of a.xml into a.zerv, stopped once the new silo is written and before it has
        taken the old one's place."""
        env = {**preload("stop_at_fsync", "file_trouble"), "FILE_TROUBLE": troubles}
        process = self.start("compile", "a.zerv", "a.xml", env=env, **options)
        wait_until(lambda: process_state(process) == "T", process)
        return process

    def test_an_interrupted_or_killed_compile_leaves_the_old_silo_and_no_other_file(self):
        silo = self.compile("<old/>")
        old = silo.read_bytes()
        self.write("a.xml", "<new/>")
        files = sorted(self.folder.iterdir())
        # Where the file system cannot make unnamed files, the new silo has a name from the
        # start, which SIGKILL leaves behind.
        for troubles, numbers in [("", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL]),
                                  (NAMED, [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])]:
            for number in numbers:
                with self.subTest(troubles, signal=number.name):
                    process = self.stopped_compile(troubles)
                    process.send_signal(number)
                    process.send_signal(signal.SIGCONT)
                    process.communicate(timeout=TIMEOUT)
                    self.assertEqual((process.returncode, self.take_litter(files)), (-number, []))
                    self.assertEqual(silo.read_bytes(), old)

    def test_signals_that_were_ignored_stay_ignored(self):
        silo = self.compile("<old/>")
        old = silo.read_bytes()
        self.write("a.xml", "<new/>")
        files = sorted(self.folder.iterdir())
        for troubles in "", NAMED:
            with self.subTest(troubles):
                silo.write_bytes(old)
                process = self.stopped_compile(
                    troubles, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
                process.send_signal(signal.SIGHUP)
                process.send_signal(signal.SIGCONT)
                self.assertEqual((self.finish(process), self.take_litter(files)), ("", []))
                self.assertEqual(self.tool("export", "a.zerv"), f"{DECLARATION}<new/>\n")

    def test_trouble_as_the_new_silo_takes_its_place_leaves_the_old_silo_or_the_new_one(self):
        silo = self.compile("<old/>")
        old = silo.read_bytes()
        self.write("a.xml", "<new/>")
        files = sorted(self.folder.iterdir())
        failed = "Cannot replace a.zerv: Input/output error\n"
        # A compile that has come as far as the rename completes it.
        for troubles, status, output, kept in [
            ("terminate-at-rename", -signal.SIGTERM, "", "new"),
            (f"{NAMED} terminate-at-rename", -signal.SIGTERM, "", "new"),
            (f"{NAMED} terminate-at-create", -signal.SIGTERM, "", "old"),
            ("fail-rename", 1, failed, "old"),
            (f"{NAMED} fail-rename", 1, failed, "old"),
        ]:
            with self.subTest(troubles):
                silo.write_bytes(old)
                env = {**preload("file_trouble"), "FILE_TROUBLE": troubles}
                process = self.start("compile", "a.zerv", "a.xml", env=env)
                written, errors = process.communicate(timeout=TIMEOUT)
                written = written.decode().replace(f"{self.folder}/", "")
                self.assertEqual((process.returncode, written, errors, self.take_litter(files)),
                                 (status, output, b"", []))
                self.assertEqual(self.tool("export", "a.zerv"), f"{DECLARATION}<{kept}/>\n")

    def test_a_silo_may_have_any_name_that_leaves_room_for_a_temporary_suffix(self):
        # 248 bytes and a suffix of 7 make the longest name that a folder can hold.
        name = "s" * 243 + ".zerv"
        self.write("a.xml", "<a/>")
        self.assertEqual(self.tool("compile", name, "a.xml"), "")
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()), ["a.xml", name])
        self.assertEqual(self.tool("compile", name, "a.xml"), "")

    def test_a_silo_that_cannot_be_made_names_its_folder_on_either_road(self):
        self.write("a.xml", "<a/>")
        cases = [(troubles, output, reason) for troubles, (output, reason) in itertools.product(
            ["", NAMED], [("none/a.zerv", "No such file or directory"),
                          ("a.xml/a.zerv", "Not a directory")])]
        # The unnamed file is made, and cannot be linked into its folder.
        cases.append(("fail-link", f"{self.folder}/a.zerv", "Operation not permitted"))
        for troubles, output, reason in cases:
            with self.subTest(troubles, output=output):
                env = {**preload("file_trouble"), "FILE_TROUBLE": troubles}
                self.assertEqual(self.failure("compile", output, "a.xml", env=env),
                                 f"Cannot create a file in {os.path.dirname(output)}: {reason}")
                self.assertEqual(sorted(path.name for path in self.folder.iterdir()), ["a.xml"])

    def test_refused_files(self):
        source = self.write("a.xml", "<a/>")
        (self.folder / "soft").symlink_to(source)
        os.link(source, self.folder / "hard")
        os.mkfifo(self.folder / "pipe")
        for output, source_name, message in [
            ("a.xml", "a.xml", "Refusing to overwrite the input file a.xml"),
            ("soft", "a.xml", "Refusing to overwrite"),
            ("a.xml", "soft", "Refusing to overwrite"),
            ("hard", "a.xml", "Refusing to overwrite"),
            ("pipe", "a.xml", "pipe: not a regular file"),
            ("none/a.zerv", "a.xml", "No such file or directory"),
            ("a.zerv", "none.xml", "Cannot open none.xml: No such file or directory"),
            # GIO's own code for this error would pass for a usage error.
            ("a.zerv", "/proc/self/mem", "Cannot read /proc/self/mem: Input/output error"),
        ]:
            with self.subTest(output=output, source=source_name):
                self.assertIn(message, self.failure("compile", output, source_name))
                self.assertEqual(source.read_text(), "<a/>")


if __name__ == "__main__":
    unittest.main()
