"""Help, usage errors, options, and what each command makes of its words."""

import itertools
import os
import pathlib
import random
import re
import signal
import subprocess
import unittest

from tool import FIXTURES, TIMEOUT, ToolTest, environment, locale, preload, wait_until

SUMMARY = """
  compile ZERVFILE XMLFILE [XMLFILE]
                                Compile XML to Zerv
  dump ZERVFILE                 Dumps a Zerv file
  export XMLFILE                Exports a Zerv file
  query ZERVFILE XPATH [LIMIT]  Queries a Zerv file
  query-file ZERVFILE [FILE] [FILE]
                                Queries a Zerv file using an external XPath query

"""
LIST = "<l><i>1</i><i>2</i><i>3</i></l>"
ITEMS = [f"RESULT: <i>{number}</i>\n" for number in (1, 2, 3)]
TIMING = r" *\d+\.\d{3} ms  "
WAITING = "Waiting for invalidation…\n"
CHECKSUM_OFFSET, VERSION_OFFSET = 8, 16
# What the tool prints at a time.
PIECE_SIZE = 64 * 1024


def printed_by_glib(utf8, env, piece_size=None):
    """What g_print() prints of `utf8` in one call, or in one call for each piece."""
    return subprocess.run([FIXTURES / "glib_print", *([str(piece_size)] if piece_size else [])],
                          input=utf8.encode(), env=environment(**env), capture_output=True,
                          check=True).stdout


class Usage(ToolTest):
    def test_help(self):
        text = self.tool("--help")
        self.assertIn(SUMMARY, text)
        for option, description in [
            ("-v, --verbose", "Print verbose debug statements"),
            ("--force", "Force parsing of invalid files"),
            ("-w, --wait", "Return only when the silo is no longer valid"),
            ("-p, --profile", "Show profiling information"),
            ("-t, --tokenize", "Tokenize elements for faster search, e.g. name,summary"),
        ]:
            self.assertRegex(text, f"\n  {option} +{description}\n")

    def test_usage_errors_are_followed_by_the_help(self):
        text = self.tool("--help")
        expected = "Invalid arguments, expected "
        for words, message in [
            ([], "Command not found"),
            (["frob"], "Command not found"),
            (["dumpx", "a"], "Command not found"),
            (["dump"], expected + "FILENAME -- e.g. `example.zerv`"),
            (["export", "--force"], expected + "FILENAME -- e.g. `example.zerv`"),
            (["query", "a"], expected + "FILENAME QUERY [LIMIT] -- e.g. `example.zerv`"),
            (["query-file", "a"], expected + "FILENAME FILENAME"),
            (["compile", "a"],
             expected + "FILE-OUT FILE [FILE] -- e.g. `example.zerv example.xml`"),
        ]:
            with self.subTest(words):
                self.assertEqual(self.tool(*words, status=1), f"{message}\n\n{text}")

    def test_bad_options(self):
        for words, culprit in [(["--nosuch", "dump"], "--nosuch"), (["compile", "-t"], "-t")]:
            self.assertRegex(self.failure(*words), f"^Failed to parse arguments: .*{culprit}")


class Commands(ToolTest):
    def setUp(self):
        super().setUp()
        self.silo = self.compile(LIST)

    def test_dump(self):
        self.compile('<a k="v">x\n<!--c--><b>Two Words</b></a>', "-t", "b", name="b")
        self.assertEqual(self.tool("dump", "b.zerv").splitlines(), [
            "Zerv silo, version 1",
            "tree: 15 cells",
            "element names: 4 bytes",
            "attribute names: 2 bytes",
            "texts: 36 bytes",
            " 3  element a, ends at 15",
            ' 6    attribute k "v"',
            ' 8    text "x\\n"',
            ' 9    markup "<!--c-->"',
            "10    element b, ends at 15",
            '13      text "Two Words", words [ two words ]',
        ])

    def test_several_silos_are_printed_in_order_up_to_a_failure(self):
        self.compile("<b/>", name="b")
        for command in "dump", "export":
            both = self.tool(command, "a.zerv") + self.tool(command, "b.zerv")
            self.assertEqual(self.tool(command, "a.zerv", "b.zerv", "none", "a.zerv", status=1),
                             f"{both}Cannot open {self.folder}/none: No such file or directory\n")

    def test_limit(self):
        for words, count in [([], 3), (["2"], 2), (["9"], 3), (["0"], 3), (["abc"], 3), (["1x"], 1),
                             (["1", "extra"], 3), ([str(2**32 + 1)], 1)]:
            with self.subTest(words):
                self.assertEqual(self.tool("query", "a.zerv", "//i", *words),
                                 "".join(ITEMS[:count]))

    def test_no_match(self):
        self.assertEqual(self.failure("query", "a.zerv", "//x"), "No element matches //x")

    def test_query_file_goes_on_after_a_failed_query_but_not_after_a_missing_file(self):
        files = {"bad": "l[", "blank": "\n//i", "nothing": "x", "good": "l/i[2]\n//i\n"}
        for name, text in files.items():
            self.write(name, text)
        self.assertRegex(self.tool("query-file", "a.zerv", *files),
                         rf"\A(FAILED: Invalid .*\n){{2}}FAILED: No element .*\n{ITEMS[1]}\Z")
        self.assertRegex(self.tool("query-file", "a.zerv", "good", "none", "good", status=1),
                         rf"\A{ITEMS[1]}.*none.*No such file or directory\n\Z")

    def test_query_file_gives_each_result_one_line(self):
        self.compile("<a>\n<b/></a>")
        self.write("query", "a")
        self.assertEqual(self.tool("query", "a.zerv", "a"), "RESULT: <a>\n<b/></a>\n")
        self.assertEqual(self.tool("query-file", "a.zerv", "query"),
                         "RESULT: <a>&#10;<b></b></a>\n")

    def test_profile(self):
        self.write("query", "l/i[1]")
        for words, pattern in [
            (["query", "a.zerv", "//i", "1"],
             f"{ITEMS[0]}{TIMING}load.*\n{TIMING}parse: //i\n{TIMING}search: 1 found\n"),
            (["query-file", "a.zerv", "query"], ITEMS[0]),
            (["compile", "a.zerv", "a.xml"], f"{TIMING}check: up to date\n{TIMING}load.*\n"),
            (["compile", "b.zerv", "a.xml"],
             f"{TIMING}check: out of date\n{TIMING}compile\n{TIMING}write.*\n{TIMING}load.*\n"),
        ]:
            with self.subTest(words):
                self.assertRegex(self.tool("-p", *words), rf"\A{pattern}\Z")

    def test_force_skips_version_and_checksum_in_dump_and_export_only(self):
        sound, xml = self.silo.read_bytes(), self.tool("export", "a.zerv")
        self.write("query", "l")
        for offset, message in [(CHECKSUM_OFFSET, "a.zerv: damaged silo: wrong checksum"),
                                (VERSION_OFFSET, "a.zerv: unsupported silo version 3, expected 1")]:
            damaged = bytearray(sound)
            damaged[offset] ^= 2
            self.silo.write_bytes(damaged)
            for words in (["dump", "a.zerv"], ["export", "a.zerv"],
                          ["--force", "query", "a.zerv", "l"],
                          ["--force", "query-file", "a.zerv", "query"]):
                self.assertEqual(self.failure(*words), message)
            self.assertIn(message, self.tool("-v", "dump", "a.zerv", status=1))
            self.assertEqual(self.tool("--force", "export", "a.zerv"), xml)
            self.assertIn("element l", self.tool("dump", "a.zerv", "--force"))

    def test_files_that_are_no_silos(self):
        sound = self.silo.read_bytes()
        os.mkfifo(self.folder / "pipe")
        for name, contents, message in [
            ("a.xml", None, "not a Zerv silo"),
            ("pipe", None, "not a regular file"),
            ("empty", b"", "not a Zerv silo"),
            ("header", sound[:20], "truncated silo"),
            ("short", sound[:-1], "truncated silo"),
            ("long", sound + b"\0", "damaged silo"),
            ("tree", sound[:84] + b"\xff" * 4 + sound[88:], "damaged silo"),
        ]:
            if contents is not None:
                self.write(name, contents)
            for command, options in itertools.product(["dump", "export"], [[], ["--force"]]):
                with self.subTest(name, command=command, options=options):
                    self.assertRegex(self.failure(command, name, *options), f"^{name}: {message}")

    def test_xml_is_utf8_in_every_locale(self):
        xml = '<größe π="€">日本語 😀</größe>'
        self.compile(xml)
        plain = {"LC_ALL": "C"}
        self.assertEqual(self.tool("export", "a.zerv", env=plain).splitlines()[1], xml)
        self.assertEqual(self.tool("query", "a.zerv", "größe", env=plain), f"RESULT: {xml}\n")

    def test_dump_is_in_the_character_set_of_the_locale(self):
        # Longer than a piece of what is printed at a time, with characters that one charset or
        # another cannot hold everywhere: at the start and end of pieces and in runs.
        chance = random.Random(1)
        others = "äéÿ߀αβγжщ日本語한국어😀𝄞\u0301"
        texts = ["".join(chance.choice(others) if chance.random() < 0.2 else "x"
                         for _ in range(chance.randint(0, 80))) for _ in range(2000)]
        self.compile("<a>" + "".join(f"<t>{text}</t>" for text in texts) + "x" * 70_000 + "</a>")
        utf8 = self.tool("dump", "a.zerv")
        ascii = re.sub(r"[^\x00-\x7f]", "?", utf8).encode()

        for name, env, expected in [
            ("C", {"LC_ALL": "C"}, ascii),
            ("POSIX", {"LC_ALL": "POSIX"}, ascii),
            ("ISO-8859-1", locale("ISO-8859-1"), None),
            ("GBK", locale("GBK"), None),
        ]:
            with self.subTest(name):
                process = self.start("dump", "a.zerv", env=env)
                output, errors = process.communicate(timeout=TIMEOUT)
                self.assertEqual((process.returncode, errors), (0, b""))
                self.assertEqual(output, expected or printed_by_glib(utf8, env))

    def test_dump_in_a_character_set_with_shift_states_ends_each_piece_in_the_initial_one(self):
        # Runs of kanji longer than a piece, so that pieces end inside them, with ASCII and
        # characters that the charset cannot hold between.
        chance = random.Random(1)
        kanji = "日本語の文字東京大阪"
        texts = ["".join(chance.choices(kanji, k=chance.randint(1, 30_000))) +
                 chance.choice(["", "x", "a b", "é", "😀x", "\u0301"]) for _ in range(12)]
        self.compile("<a>" + "".join(f"<t>{text}</t>" for text in texts) + "</a>")
        utf8 = self.tool("dump", "a.zerv")
        env = {"CHARSET": "ISO-2022-JP"}  # GLib takes it over the locale's.
        expected = printed_by_glib(utf8, env, PIECE_SIZE)
        # A piece that ended in kanji, and the next one that goes on with them.
        self.assertIn(b"\x1b(B\x1b$B", expected)
        self.assertEqual(self.tool("dump", "a.zerv", env=env).encode(), expected)

    def test_dump_hands_each_character_to_the_converter_about_once(self):
        # Characters that the charset cannot hold: each used to cost the rest of its piece again.
        chance = random.Random(1)
        texts = ["".join(chr(chance.randint(0x4E00, 0x9FFF)) for _ in range(100))
                 for _ in range(200)]
        self.compile("<a>" + "".join(f"<t>{text}</t>" for text in texts) + "</a>")
        text_size = len(self.tool("dump", "a.zerv").encode())
        count = self.folder / "count"
        env = {**locale("ISO-8859-1"), **preload("count_conversion"),
               "CONVERSION_COUNT": str(count)}
        self.assertEqual(self.tool("dump", "a.zerv", env=env).count("?"), 20_000)
        self.assertLess(int(count.read_text()), 4 * text_size)

    def test_lost_output_is_a_failure(self):
        self.compile(f"<a>{'x' * 100_000}</a>", name="large")
        for words in (["dump", "a.zerv"], ["export", "a.zerv"], ["export", "large.zerv"],
                      ["query", "a.zerv", "//i"], ["--help"]):
            with self.subTest(words), open("/dev/full", "wb") as full:
                process = self.start(*words, stdout=full)
                _, errors = process.communicate(timeout=TIMEOUT)
                self.assertEqual(process.returncode, 1)
                reason = "" if words == ["--help"] else ": No space left on device"
                self.assertRegex(errors.decode(), f"^Failed to write the output{reason}")

    def test_lost_output_is_reported_with_the_failure_that_it_held(self):
        def closed():
            os.close(1)

        full = self.enterContext(open("/dev/full", "wb"))
        no_space, closed_output = "No space left on device", "Bad file descriptor"
        lost = f"Cannot open {self.folder}/none: No such file or directory\n"
        usage = "Invalid arguments, expected FILENAME -- e.g. `example.zerv`\n"
        for words, options, reason, failure in [
            (["dump", "none"], {"stdout": full}, no_space, lost),
            (["export", "a.zerv", "none"], {"stdout": full}, no_space, lost),
            (["dump"], {"stdout": full}, no_space, usage),
            (["dump", "a.zerv"], {"preexec_fn": closed}, closed_output, ""),
            (["dump", "none"], {"preexec_fn": closed}, closed_output, lost),
            (["query", "a.zerv", "//i"], {"preexec_fn": closed}, closed_output, ""),
        ]:
            with self.subTest(words, reason=reason):
                process = self.start(*words, **options)
                _, errors = process.communicate(timeout=TIMEOUT)
                self.assertEqual((process.returncode, errors.decode()),
                                 (1, f"Failed to write the output: {reason}\n{failure}"))

    def test_closed_output_is_no_failure_when_nothing_is_written(self):
        process = self.start("compile", "a.zerv", "a.xml", preexec_fn=lambda: os.close(1))
        _, errors = process.communicate(timeout=TIMEOUT)
        self.assertEqual((process.returncode, errors), (0, b""))

class Interrupts(ToolTest):
    def test_an_interrupt_ends_a_long_query_at_once(self):
        self.compile("<l>" + '<i id="1"/>' * 400 + "</l>")
        process = self.start("query", "a.zerv", "//i[../i[../i[@id='x']]]")
        # Once the silo is mapped, the query runs for seconds.
        maps = pathlib.Path(f"/proc/{process.pid}/maps")
        wait_until(lambda: "a.zerv" in maps.read_text(encoding="utf-8"), process)
        process.send_signal(signal.SIGINT)
        output, errors = process.communicate(timeout=TIMEOUT)
        self.assertEqual((process.returncode, output, errors), (-signal.SIGINT, b"", b""))


class Waiting(ToolTest):
    def start_waiting(self, *options, silo="a.zerv", env=None):
        self.write("a.xml", LIST)
        process = self.start("compile", "--wait", *options, silo, "a.xml", env=env)
        lines = (line.decode() for line in process.stdout)
        self.assertEqual(next(line for line in lines if "DEBUG" not in line), WAITING)
        return process

    def test_a_change_of_the_file_ends_the_wait(self):
        silo = self.folder / "a.zerv"
        (self.folder / "link").symlink_to("a.zerv")
        for name, watched, change in [
            ("truncated", "a.zerv", lambda: silo.write_bytes(b"")),
            ("removed", "a.zerv", silo.unlink),
            ("moved away", "a.zerv", lambda: silo.rename(self.folder / "other")),
            ("recompiled", "a.zerv", lambda: self.compile("<new/>")),
            ("rewritten behind a link", "link", lambda: silo.write_bytes(silo.read_bytes())),
        ]:
            with self.subTest(name):
                process = self.start_waiting(silo=watched)
                change()
                self.assertEqual(self.finish(process), "")

    def test_an_interrupt_ends_the_wait_and_harmless_events_do_not(self):
        for options, env, pattern in [
            ([], {}, "Cancelled!\n"),
            (["-p"], {}, f"Cancelled!\n({TIMING}.*\n)+"),
            (["-v"], {}, ".*DEBUG.*Handling SIGINT\nCancelled!\n"),
            (["-v"], {"G_MESSAGES_DEBUG": "other"}, "Cancelled!\n"),
        ]:
            with self.subTest(options, env=env):
                process = self.start_waiting(*options, env=env)
                (self.folder / "a.zerv").chmod(0o600)
                self.tool("compile", "a.zerv", "a.xml")
                process.send_signal(signal.SIGINT)
                self.assertRegex(self.finish(process), rf"\A{pattern}\Z")


if __name__ == "__main__":
    unittest.main()
