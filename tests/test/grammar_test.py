"""The rules by argument count, and the general grammar."""

import ctypes
import itertools
import resource
import subprocess
import unittest

from command import BUILD_DIR, PROGRAM, TRANSLATED, CommandTest, locale, run

DEEPEST_NESTING = 1024


def nested(depth, inner):
    return ["("] * depth + inner.split() + [")"] * depth


def limit_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, 256 * 1024))


# The benchmark's reference: a C program that does nothing.
EMPTY_PROGRAM = BUILD_DIR / "bench/empty_program"
ADDR_NO_RANDOMIZE = 0x0040000


def small_stack(kib):
    """Also places the stack alike in every run, so that two programs meet the same limit."""
    def limit():
        ctypes.CDLL(None).personality(ADDR_NO_RANDOMIZE)
        resource.setrlimit(resource.RLIMIT_STACK, (kib * 1024, kib * 1024))
    return limit


# The x86-64 ABI's dynamic loader. Started as the program, it runs the file that it is given first.
LOADER = "/lib64/ld-linux-x86-64.so.2"


def empty_program_starts(words, preexec_fn, through_loader=False):
    try:
        if through_loader:
            words = [EMPTY_PROGRAM, *words]
        return run(words, executable=LOADER if through_loader else EMPTY_PROGRAM,
                   preexec_fn=preexec_fn).returncode == 0
    except OSError:  # The arguments alone are too much for the limit.
        return False


class RulesByCount(CommandTest):
    def test_nothing_is_false_and_one_word_is_a_string(self):
        self.check([("", False), ("''", False)])
        self.check((word, True) for word in "a 0 -n -f -t ! ( ) = -a -- --help --version".split())

    def test_two_words(self):
        self.check([
            ("! x", False),
            ("! ''", True),
            ("! !", False),
            ("-n =", True),
            ("-z ''", True),
            ("a b", "missing argument after 'b'"),
            ("( a", "missing argument after 'a'"),
            ("a -a", "missing argument after '-a'"),
            ("- a", "missing argument after 'a'"),
            ("-nn a", "missing argument after 'a'"),
            ("!! a", "missing argument after 'a'"),
        ])

    def test_three_words(self):
        self.check([
            # A binary operator in the middle comes before every other reading.
            ("! = !", True),
            ("( = )", False),
            ("-n = -n", True),
            ("! ! x", True),
            ("! -z x", True),
            ("! a b", "missing argument after 'b'"),
            ("! -a b", "'-a': unary operator expected"),
            ("( a )", True),
            ("( '' )", False),
            ("( -a )", True),
            ("a -o ''", True),
            ("a -a ''", False),
            ("-n -a b", "extra argument 'b'"),
            ("a b c", "'b': binary operator expected"),
            ("( a b", "'a': binary operator expected"),
            ("1 -eqq 1", "'-eqq': binary operator expected"),
        ])

    def test_four_words(self):
        self.check([
            ("! a = b", True),
            ("! ( '' )", True),
            ("! ! ! x", False),
            ("! '' -a ''", True),  # The negation covers all three, unlike in a longer expression.
            ("( -n a )", True),
            ("( ! a )", False),
            ("( a b )", "missing argument after ')'"),
            ("-n a -a ''", False),
            ("a = b c", "extra argument 'c'"),
        ])


class GeneralGrammar(CommandTest):
    def test_precedence(self):
        self.check([
            ("'' -o '' -a x", False),
            ("x -o x -a ''", True),
            ("'' -a x -o x", True),
            ("( x -o x ) -a ''", False),
            ("! '' -a '' -a x", False),
            ("! ( '' -a x ) -a x", True),
            ("! ! ! ! x", True),
            ("! ! ! ! ! x", False),
            ("a = a -a 1 -lt 2 -a -z ''", True),
        ])

    def test_operands_that_look_like_operators(self):
        self.check([
            ("-z = -z -a x", True),
            ("x -a x -a -n =", True),
            ("-l = -l -a x", "extra argument 'x'"),  # "-l -a" is the right operand.
            ("x -a -l = -l", True),
            ("( ! = ! ) -a x", True),
            ("( ) ) -a x", True),
        ])

    def test_every_term_is_evaluated(self):
        self.check([
            ("-e /nonexistent -a -t abc", "invalid integer 'abc'"),
            ("x -o 1 -eq y", "invalid integer 'y'"),
        ])

    def test_unfinished_expressions(self):
        self.check((f"x -a x -a x {last}", f"missing argument after '{last.split()[-1]}'")
                   for last in ["-a", "-o", "-a !", "-a (", "-o -f"])
        self.check([
            ("x -a x -a -q", "'-q': unary operator expected"),
            ("x -a x -a a =", "extra argument '='"),
            ("x -a ( a", "')' expected"),
            ("( a -a b -a c", "')' expected"),
            ("( a b c d e )", "')' expected, found 'b'"),
            ("( a b ) -a c", "missing argument after 'c'"),
            ("( a ) ) b", "extra argument ')'"),
        ])

    def test_a_short_group_ends_at_the_first_closing_parenthesis(self):
        self.check([
            ("( ! '' -a '' ) -a x", True),  # Four words, so "!" covers the other three.
            ("( ! '' -a -z x ) -a x", False),
            ("( ( = a ) )", "extra argument ')'"),  # The group compares "(" with "a".
        ])

    def test_a_group_whose_short_rule_has_no_reading_holds_an_inner_group(self):
        self.check([
            ("( ( -f /nonexistent ) -o -d / )", True),
            ("( ! ( -f /nonexistent ) )", True),
            ("( ( -d / ) -a ( -f /nonexistent ) )", False),
            ("( ! ( -d / ) -o ! ( -d / ) )", False),
            ("( ( a ) -o ( '' ) ) -a ( ! ( '' ) )", True),
            ("( ! ( a ) b )", "')' expected, found 'b'"),
            # A short rule that has a reading keeps it, and a longer group is left as it was.
            ("( ( = ( )", True),
            ("( ! = ( ) -a x", False),
            ("( a b c d e )", "')' expected, found 'b'"),
        ])

    def test_groups_nest_around_a_test_of_any_length(self):
        self.check([(nested(depth, inner), value) for depth in (2, 3, 4, 5, DEEPEST_NESTING)
                    for inner, value in [("a", True), ("-z a", False), ("! a", False)]])

    def test_deep_nesting_evaluates_even_on_a_small_stack(self):
        self.check([
            (nested(DEEPEST_NESTING, "a = a"), True),
            (nested(DEEPEST_NESTING, "a = b"), False),
            (nested(DEEPEST_NESTING + 1, "a = a"), "expression nested too deeply"),
        ], preexec_fn=limit_stack)

    def test_nesting_ends_in_a_message_under_any_stack_limit_that_a_program_can_start_with(self):
        deep = (2, b"test: expression nested too deeply\n")
        # The deepest group may also be rejected, by a message that is translated and converted to
        # the locale's character set.
        rejected = (2, "test: ungültige Zahl »x«\n".encode("iso-8859-1"))
        ways = [
            ("a = a", {}, False, (0, b"")),
            ("a = a", {}, True, (0, b"")),
            ("x -eq y", TRANSLATED | locale("ISO-8859-1"), False, rejected),
        ]
        for kib, (inner, env, through_loader, shallow) in itertools.product((32, 64, 96), ways):
            limit = small_stack(kib)
            outcomes = []
            for depth in itertools.count(1, 29):
                words = nested(depth, inner)
                if not empty_program_starts(words, limit, through_loader):
                    break
                if through_loader:
                    result = run([PROGRAM, *words], executable=LOADER, preexec_fn=limit, env=env)
                else:
                    result = run(words, preexec_fn=limit, env=env)
                outcomes.append((result.returncode, result.stderr))
                with self.subTest(kib=kib, inner=inner, through_loader=through_loader, depth=depth):
                    self.assertIn(outcomes[-1], [shallow, deep])
            # Shallow groups are evaluated, and from some depth on every deeper one is refused.
            with self.subTest(kib=kib, inner=inner, through_loader=through_loader):
                self.assertEqual(outcomes[0], shallow)
                self.assertEqual(outcomes[-1], deep)
                self.assertEqual(outcomes, sorted(outcomes, key=lambda outcome: outcome == deep))

    def test_very_long_expressions(self):
        self.check([
            (["("] * 150_000, "expression nested too deeply"),
            (["!"] * 150_001 + ["x"], False),
            ("( x ) -a " * 20_000 + "x", True),
        ])


if __name__ == "__main__":
    unittest.main()
