"""A whole `zv-tool query` against `xmllint --xpath` on the XML that the silo was compiled from, and
a dump in the C locale against the same in C.UTF-8."""

import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

from figures import BUILD_DIR, report

TOOL = BUILD_DIR / "out" / "zv-tool"
XML_SIZE = 30_000_000
RUNS = 7
MIB = 1 << 20
CJK_CHARACTERS = 1_300_000


def write_catalog(path):
    """Writes indented records with little repeated text, and returns how many."""
    chance = random.Random(1)
    vocabulary = ["".join(chance.choices("etaoinshrdlucmfw", k=chance.randint(2, 10)))
                  for _ in range(20000)]

    def words(count):
        return " ".join(chance.choices(vocabulary, k=count))

    count = 0
    with open(path, "w", encoding="utf-8") as out:
        size = out.write("<catalog>\n")
        while size < XML_SIZE:
            count += 1
            tags = "".join(f"      <tag>{words(1)}</tag>\n" for _ in range(chance.randint(1, 4)))
            size += out.write(
                f'  <item id="item-{count}" shelf="{chance.randrange(500)}">\n'
                f"    <name>{words(2)}</name>\n"
                f"    <summary>{words(chance.randint(5, 15))}</summary>\n"
                f'    <price currency="EUR">{chance.randrange(10000) / 100}</price>\n'
                f"    <tags>\n{tags}    </tags>\n"
                "  </item>\n")
        out.write("</catalog>\n")
    return count


def write_cjk_texts(path):
    """Writes texts of CJK characters, none of which the C locale's character set holds."""
    chance = random.Random(2)
    with open(path, "w", encoding="utf-8") as out:
        out.write("<texts>\n")
        for _ in range(CJK_CHARACTERS // 100):
            text = "".join(chr(chance.randint(0x4E00, 0x9FFF)) for _ in range(100))
            out.write(f"  <t>{text}</t>\n")
        out.write("</texts>\n")


def run(*command, env=None):
    """Returns a command's output, its time in seconds and its peak memory in bytes."""
    start = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.PIPE, env=env) as process:
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode:
        sys.exit(f"{command[0]} failed: {output.decode(errors='replace')}")
    return output, seconds, usage.ru_maxrss * 1024


def peak_of_text(*command):
    """Returns the size of a command's output, kept nowhere, and its peak memory in bytes."""
    size = 0
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
        while chunk := process.stdout.read(MIB):
            size += len(chunk)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode:
        sys.exit(f"{command[0]} {command[1]} failed")
    return size, usage.ru_maxrss * 1024


def report_text_memory(command, silo_size, text_size, peak):
    """Dump and export hold the silo and their text, and no copy of it."""
    limit = silo_size + 1.5 * text_size + 16 * MIB
    return report(f"zv-tool {command} memory", peak / MIB, "MiB at the peak",
                  f"silo {silo_size / MIB:.1f} MiB, text {text_size / MIB:.1f} MiB; the limit is "
                  "the silo, 1.5 times the text and 16 MiB", at_most=round(limit / MIB, 1))


def time_dump_by_locale(folder):
    """The median time of a dump of CJK texts in each locale, in seconds."""
    xml, silo = folder / "cjk.xml", folder / "cjk.zerv"
    write_cjk_texts(xml)
    run(TOOL, "compile", silo, xml)
    times = {}
    for name in "C.UTF-8", "C":
        env = {**os.environ, "LC_ALL": name}
        times[name] = statistics.median(run(TOOL, "dump", silo, env=env)[1] for _ in range(RUNS))
    return times


def main():
    with tempfile.TemporaryDirectory() as folder:
        xml, silo = pathlib.Path(folder, "catalog.xml"), pathlib.Path(folder, "catalog.zerv")
        # The last item and no limit: nothing of the silo can be skipped.
        query = f"//item[@id='item-{write_catalog(xml)}']"
        _, compile_seconds, _ = run(TOOL, "compile", silo, xml)
        xml_size, silo_size = xml.stat().st_size, silo.stat().st_size

        ours, reference, peak = [], [], 0
        for _ in range(RUNS):
            expected, seconds, _ = run("xmllint", "--xpath", query, xml)
            reference.append(seconds)
            found, seconds, memory = run(TOOL, "query", silo, query)
            ours.append(seconds)
            peak = max(peak, memory)
            if found.strip() != b"RESULT: " + expected.strip():
                sys.exit("zv-tool and xmllint found different elements")
        texts = {command: peak_of_text(TOOL, command, silo) for command in ("dump", "export")}
        dump_times = time_dump_by_locale(pathlib.Path(folder))

    ours, reference = statistics.median(ours), statistics.median(reference)
    fast = report("zv-tool query", reference / ours, "times as fast as xmllint",
                  f"{ours * 1000:.1f} ms against {reference * 1000:.0f} ms on "
                  f"{xml_size / 1e6:.1f} MB of XML, compiled in {compile_seconds:.2f} s",
                  at_least=10)
    small = report("zv-tool query memory", (peak - silo_size) / MIB, "MiB above the silo's size",
                   f"peak {peak / MIB:.1f} MiB, silo {silo_size / MIB:.1f} MiB", at_most=20)
    lean = [report_text_memory(command, silo_size, *figures) for command, figures in texts.items()]
    plain = report("zv-tool dump in the C locale", dump_times["C"] / dump_times["C.UTF-8"],
                   "times the time in C.UTF-8",
                   f"{dump_times['C'] * 1000:.0f} ms against {dump_times['C.UTF-8'] * 1000:.0f} ms "
                   f"for {CJK_CHARACTERS:,} CJK characters, each printed as ?", at_most=3)
    return 0 if fast and small and all(lean) and plain else 1


if __name__ == "__main__":
    sys.exit(main())
