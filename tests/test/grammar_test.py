"""The rules by argument count, and the general grammar."""

import bisect
import ctypes
import os
import resource
import subprocess
import unittest

from command import BUILD_DIR, PROGRAM, TRANSLATED, CommandTest, locale, preload, run
from hidden_proc import hide_proc

DEEPEST_NESTING = 1024
# How many depths apart the nesting is tried under a small stack.
DEPTH_STEP = 29


def nested(depth, inner):
    return ["("] * depth + inner.split() + [")"] * depth


def limit_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, 256 * 1024))


# The benchmark's reference: a C program that does nothing.
EMPTY_PROGRAM = BUILD_DIR / "bench/empty_program"
ADDR_NO_RANDOMIZE = 0x0040000


def small_stack(kib, memory_map=True, fixed_place=True):
    """Also places the stack alike in every run, so that two programs meet the same limit. There it
    ends where the address space does."""
    def limit():
        if fixed_place:
            ctypes.CDLL(None).personality(ADDR_NO_RANDOMIZE)
        resource.setrlimit(resource.RLIMIT_STACK, (kib * 1024, kib * 1024))
        if not memory_map:
            hide_proc()
    return limit


# The x86-64 ABI's dynamic loader. Started as the program, it runs the file that it is given first.
LOADER = "/lib64/ld-linux-x86-64.so.2"
# The same by a name of a kilobyte.
LONG_LOADER = "/lib64" + "/." * 500 + "/ld-linux-x86-64.so.2"


def by_long_name(program):
    """The same file by a name of 3 KB."""
    return str(program.parent) + "/." * 1500 + "/" + program.name


def exec_with_entries(limit, executable, argv, entries):
    """Keeps every entry of the environment as it stands, also several of one name, which a
    mapping cannot hold."""
    libc = ctypes.CDLL(None, use_errno=True)

    def strings(items):
        return (ctypes.c_char_p * (len(items) + 1))(*map(os.fsencode, items), None)

    arguments, environment = strings(argv), strings(entries)

    def start():
        limit()
        libc.execve(os.fsencode(executable), arguments, environment)
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))
    return start


def start(program, words, kib, env=None, loader=None, memory_map=True, long_name=False):
    """Starts `program` directly when `loader` is None. An environment given as a list of entries
    reaches the program exactly so."""
    path = by_long_name(program) if long_name else str(program)
    executable, words = (loader, [path, *words]) if loader else (path, words)
    preexec_fn = small_stack(kib, memory_map)
    if isinstance(env, list):
        preexec_fn, env = exec_with_entries(preexec_fn, executable, ["test", *words], env), {}
    return run(words, executable=executable, preexec_fn=preexec_fn, env=env or {})


def entry_bytes(env):
    entries = env if isinstance(env, list) else [f"{name}={value}" for name, value in env.items()]
    return sum(len(entry) + 1 for entry in entries)


def empty_program_starts(words, **how):
    try:
        return start(EMPTY_PROGRAM, words, **how).returncode == 0
    # The arguments alone are too much for the limit.
    except (OSError, subprocess.SubprocessError):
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
            ("x -a ( ( ! (", "')' expected"),  # "! (" negates a string.
            ("( ! -n = ) b", "extra argument 'b'"),  # "! -n =" negates a unary test.
            ("( ! '' -o x )", False),  # The negation covers "'' -o x".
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
        for kib in (32, 64, 97, 192):
            # Arguments and an environment that take up much of the stack.
            long_word = "a" * (kib * 100)
            environment = {"FILL": "x" * (kib * 400)}
            # The loader moves these out of the stack, which then holds more than the environment.
            tunables = ["A=3", "GLIBC_TUNABLES=1", "GLIBC_TUNABLES=" + "x" * (kib * 400)]
            ways = [
                ("a = a", {}, (0, b"")),
                ("a = a", {"loader": LOADER}, (0, b"")),
                ("x -eq y", {"env": TRANSLATED | locale("ISO-8859-1")}, rejected),
                (f"{long_word} = {long_word}", {}, (0, b"")),
                (f"{long_word} = {long_word}", {"loader": LONG_LOADER}, (0, b"")),
                ("a = a", {"env": environment}, (0, b"")),
                ("a = a", {"env": environment, "loader": LONG_LOADER}, (0, b"")),
                ("a = a", {"env": tunables}, (0, b"")),
                ("a = a", {"env": tunables, "loader": LOADER}, (0, b"")),
                ("a = a", {"env": tunables[:2], "long_name": True}, (0, b"")),
            ]
            for inner, how, shallow in ways:
                with self.subTest(kib=kib, inner=inner[:12], env=entry_bytes(how.get("env", {})),
                                  loader=len(how.get("loader") or ""),
                                  long_name=how.get("long_name", False)):
                    self.check_nesting(inner, {"kib": kib, **how}, shallow, deep)

    def test_a_mapping_right_above_the_stack_leaves_the_limit_where_it_is(self):
        cases = [(nested(400, "a = a"), True),
                 (nested(1000, "a = a"), "expression nested too deeply")]
        for memory_map in (True, False):
            with self.subTest(memory_map=memory_map):
                self.check(cases, env=preload("above_stack"),
                           preexec_fn=small_stack(97, memory_map, fixed_place=False))

    def check_nesting(self, inner, how, shallow, deep):
        """At each depth at which an empty program starts, the groups are evaluated or refused,
        the same with and without /proc. From some depth on, every deeper one is refused."""
        def outcome(depth, memory_map=True):
            result = start(PROGRAM, nested(depth, inner), memory_map=memory_map, **how)
            return result.returncode, result.stderr

        def starts(depth):
            return empty_program_starts(nested(depth, inner), **how)

        outcomes = {}

        def sample(depth):
            outcomes[depth] = outcome(depth)
            self.assertIn(outcomes[depth], [shallow, deep], depth)
            self.assertEqual(outcome(depth, memory_map=False), outcomes[depth], depth)

        depth = 1
        while starts(depth):
            sample(depth)
            # Beyond the limit, the arguments take ever more of the stack: a coarser look will do.
            depth += DEPTH_STEP if outcomes[depth] == shallow else depth // 2
        # Then the deepest nesting at which an empty program still starts.
        sample(bisect.bisect_left(range(depth), True, lo=max(outcomes) + 1,
                                  key=lambda depth: not starts(depth)) - 1)
        values = list(outcomes.values())
        self.assertEqual(values[0], shallow)
        self.assertEqual(values[-1], deep)
        self.assertEqual(values, sorted(values, key=lambda outcome: outcome == deep))
        # Both ways of finding the stack's end set the limit at the very same depth.
        refused = min(depth for depth, value in outcomes.items() if value == deep)
        refused = bisect.bisect_left(range(refused), True, lo=refused - DEPTH_STEP + 1,
                                     key=lambda depth: outcome(depth) == deep)
        self.assertEqual(outcome(refused - 1, memory_map=False), shallow)
        self.assertEqual(outcome(refused, memory_map=False), deep)

    def test_very_long_expressions(self):
        self.check([
            (["("] * 150_000, "expression nested too deeply"),
            (["!"] * 150_001 + ["x"], False),
            ("( x ) -a " * 20_000 + "x", True),
        ])


if __name__ == "__main__":
    unittest.main()
