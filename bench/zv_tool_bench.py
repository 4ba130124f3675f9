"""A whole `zv-tool query` against `xmllint --xpath` on the XML that the silo was compiled from."""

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


def run(*command):
    """Returns a command's output, its time in seconds and its peak memory in bytes."""
    start = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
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

    ours, reference = statistics.median(ours), statistics.median(reference)
    fast = report("zv-tool query", reference / ours, "times as fast as xmllint",
                  f"{ours * 1000:.1f} ms against {reference * 1000:.0f} ms on "
                  f"{xml_size / 1e6:.1f} MB of XML, compiled in {compile_seconds:.2f} s",
                  at_least=10)
    small = report("zv-tool query memory", (peak - silo_size) / MIB, "MiB above the silo's size",
                   f"peak {peak / MIB:.1f} MiB, silo {silo_size / MIB:.1f} MiB", at_most=20)
    lean = [report_text_memory(command, silo_size, *figures) for command, figures in texts.items()]
    return 0 if fast and small and all(lean) else 1


if __name__ == "__main__":
    sys.exit(main())
