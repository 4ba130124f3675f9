"""Messages in the user's locale: quoting, translation and the program's name."""

import unittest

from command import TRANSLATED, CommandTest, locale, run


class Quoting(CommandTest):
    def check_quoting(self, environment, cases):
        """Each case is (argument, its quoted form), as text in UTF-8 or as bytes."""
        def encoded(text):
            return text.encode() if isinstance(text, str) else text

        self.check(((["-t", encoded(argument)], b"invalid integer " + encoded(quoted))
                    for argument, quoted in cases), env=environment)

    def test_c_locale(self):
        for environment in [{}, {"LC_ALL": "POSIX"}, {"LC_ALL": "no_such.locale"}]:
            self.check_quoting(environment, [
                ("it's", r"'it\'s'"),
                ('a "%s%n" `@$?~', "'a \"%s%n\" `@$?~'"),
                ("\a\b\f\n\r\t\v\\", r"'\a\b\f\n\r\t\v\\'"),
                ("\x01\x1b\x7f", r"'\001\033\177'"),
                ("é", r"'\303\251'"),
            ])

    def test_utf8(self):
        self.check_quoting(locale("UTF-8"), [
            ("it's", "‘it's’"),
            ("‘it’s", r"‘‘it\’s’"),
            ("é\n日本😀", r"‘é\n日本😀’"),
            ("\x1b\u0085", r"‘\033\302\205’"),
            (b"\xffa", r"‘\377a’"),
            (b"\xe2\xc3\xa9", r"‘\342é’"),
            (b"a\xe2\x80", r"‘a\342\200’"),
        ])

    def test_single_byte_locale(self):
        self.check_quoting(locale("ISO-8859-1"), [
            (b"\xe9t\xe9's", b"'\xe9t\xe9\\'s'"),
            (b"\x85", r"'\205'"),
        ])

    def test_a_backslash_byte_inside_a_character_is_not_escaped(self):
        self.check_quoting(locale("GBK"), [(b"\x81\\\\", b"'\x81\\\\\\'")])

    def test_long_arguments_are_quoted_whole(self):
        # Around the size of the first buffer, and far beyond it.
        self.check_quoting({}, [("x" * n, f"'{'x' * n}'") for n in [253, 254, 255, 100_000]])
        self.check([(f"( a {'b' * 300} c d e )", f"')' expected, found '{'b' * 300}'")])


class Translation(CommandTest):
    def test_messages_and_marks_come_from_the_catalogs(self):
        self.check([
            ("-t x", "ungültige Zahl »x«"),
            ("-t a«b’", r"ungültige Zahl »a\«b’«"),
            ("( a b c d e )", "»b« gefunden, »)« erwartet"),
            ("a b", "missing argument after »b«"),
        ], env=locale("UTF-8") | TRANSLATED)

    def test_translations_are_in_the_locales_encoding(self):
        self.check([([b"-t", b"\xab"], r"ungültige Zahl »\««".encode("latin-1"))],
                   env=locale("ISO-8859-1") | TRANSLATED)


class ProgramName(unittest.TestCase):
    def test_messages_begin_with_the_short_name(self):
        for invoked_as, short_name in [
            ("/usr/bin/check", "check"),
            ("./lt-check", "lt-check"),
            ("tree/.libs/check", "check"),
            ("/.libs/lt-check", "check"),
            (".libs/lt-check", "lt-check"),
            ("", ""),
        ]:
            with self.subTest(invoked_as):
                self.assertEqual(run("-t x", name=invoked_as).stderr.decode(),
                                 f"{short_name}: invalid integer 'x'\n")


if __name__ == "__main__":
    unittest.main()
