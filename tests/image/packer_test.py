"""What pack-kernel derives from a kernel, and the kernels that it refuses."""

import os
import re
import struct
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field
from pathlib import Path

from emulator import BUILD_DIR, GIB, MIB

PACKER = BUILD_DIR / "boot/image/pack-kernel"
PHYSICAL, VIRTUAL = 16 * MIB, 0xffffffff81000000
CODE, DATA = 5, 6


@dataclass
class Segment:
    source: int  # In the file.
    place: int  # In the loaded kernel.
    flags: int = CODE
    size: int = 0x1000
    zeros: int = 0
    alignment: int = 2 * MIB


def table(of_64bit=(), of_32bit=()):
    words = [0, *(VIRTUAL + offset for offset in of_64bit),
             0, *(VIRTUAL + offset for offset in of_32bit)]
    return b"".join(struct.pack("<I", word & 0xffffffff) for word in words)


@dataclass
class Kernel:
    segments: list = field(default_factory=lambda: [Segment(0x1000, 0)])
    table: bytes = table()
    entry: int = PHYSICAL
    machine: int = 62

    def file(self):
        content = struct.pack("<4s3B9xHHIQQQI6H", b"\x7fELF", 2, 1, 1, 2, self.machine, 1,
                              self.entry, 64, 0, 0, 64, 56, len(self.segments), 64, 0, 0)
        for s in self.segments:
            content += struct.pack("<II6Q", 1, s.flags, s.source, VIRTUAL + s.place,
                                   PHYSICAL + s.place, s.size, s.size + s.zeros, s.alignment)
        return content.ljust(max(s.source + s.size for s in self.segments), b"\x90") + self.table


# A kernel linked as the real one is, with --emit-relocs. "fixed", "inside", "loaded_end" and
# "past_loaded_end" are absolute symbols; the second and the third lie inside the kernel, the third
# at the end of what it loads, which the trampoline ends. The trampoline is code that the kernel
# would copy to its fixed address.
LINKER_SCRIPT = """
ENTRY(physical_entry)
SECTIONS {{
  . = {:#x};
  .text : AT(0x1000000) {{ *(.text) }}
  .got : {{ *(.got .got.plt) }}
  .trampoline 0x8000 : AT(0x1001000) {{ *(.trampoline .trampoline.*) }}
  {}
  /DISCARD/ : {{ *(.note.* .comment .eh_frame) }}
}}
physical_entry = ABSOLUTE(kernel_entry) - ADDR(.text) + LOADADDR(.text);
inside = ABSOLUTE(ADDR(.text) + 2);
loaded_end = ABSOLUTE(ADDR(.text) - LOADADDR(.text) + LOADADDR(.trampoline) + SIZEOF(.trampoline));
past_loaded_end = loaded_end + 1;
"""
# Zeros up to the end of the kernel's 1 GiB mapping area, the most that it can take, with symbols
# of the section at its end and one byte past it.
FILLING_THE_AREA = f""".bss {VIRTUAL + 0x2000:#x} (NOLOAD) : AT({PHYSICAL + 0x2000:#x}) {{
    . = {GIB - PHYSICAL - 0x2000:#x}; area_end = .; past_area_end = . + 1; }}"""
LINKED_CODE = """
\t.globl kernel_entry
\t.weak missing
\t.section .tbss, "awT", @nobits
per_thread: .quad 0
\t.text
kernel_entry: {}
\tret
\t.section .trampoline, "ax"
trampoline: {}
\tret
\t.section .trampoline.data, "aw"
trampoline_data: .quad 0
"""


def linked_kernel(instruction, in_trampoline="nop", virtual=VIRTUAL, sections=""):
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        (folder / "kernel.ld").write_text(LINKER_SCRIPT.format(virtual, sections))
        (folder / "kernel.S").write_text(LINKED_CODE.format(instruction, in_trampoline))
        subprocess.run([os.environ["CXX"], "-nostdlib", "-static", "-no-pie", "-T",
                        folder / "kernel.ld", "-Wl,--emit-relocs,--defsym,fixed=0x1234",
                        "-Wl,--build-id=none,--no-warn-rwx-segments,-z,max-page-size=0x200000",
                        folder / "kernel.S", "-o", folder / "kernel"], check=True)
        return (folder / "kernel").read_bytes()


class PackerTest(unittest.TestCase):
    def pack(self, content):
        """Returns the finished program and its output folder, which held an older payload."""
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        (folder / "kernel").write_bytes(content)
        (folder / "out").mkdir()
        (folder / "out/payload.bin").touch()
        return (subprocess.run([PACKER, folder / "kernel", folder / "out"],
                               capture_output=True, text=True), folder / "out")

    def constants(self, kernel):
        return self.constants_of(kernel.file())

    def constants_of(self, content):
        result, output = self.pack(content)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return {name: int(value, 16) for name, value in
                re.findall(r"(\w+):\s+\.\w+ (0x\w+)", (output / "payload.S").read_text())}

    def test_the_constants_follow_the_segments_and_the_table(self):
        three_segments = Kernel(
            [Segment(2 * MIB, 0, size=0x3000), Segment(4 * MIB, 2 * MIB, DATA),
             Segment(4 * MIB + 0x1000, 2 * MIB + 0x1000, zeros=0x500)],
            table([2 * MIB + 8], [0x10]))
        for kernel, expected in [
                (Kernel(), dict(unpacked_min_size=0x1000, exec_head_size=0x1000, exec_tail_size=0)),
                (three_segments, dict(
                    unpacked_min_size=2 * MIB + 0x2500, reloc_window=2 * MIB + 8,
                    exec_head_size=0x3000, exec_tail_offset=2 * MIB + 0x1000, exec_tail_size=0x1500,
                    payload_out_len=len(three_segments.file())))]:
            with self.subTest(segments=len(kernel.segments)):
                constants = self.constants(kernel)
                self.assertEqual({name: constants[name] for name in expected}, expected)

    def test_only_the_relocations_that_change_with_the_kernel_become_fix_ups(self):
        for instruction, in_trampoline, fixups, window, *layout in [
                ("lea kernel_entry(%rip), %rax", "nop", 0, 0), ("movq $fixed, %rax", "nop", 0, 0),
                ("call kernel_entry", "nop", 0, 0), ("movq $kernel_entry, %rax", "nop", 1, 3),
                ("nop", "lea trampoline_data(%rip), %rax", 0, 0),
                ("lea _GLOBAL_OFFSET_TABLE_(%rip), %rax", "nop", 0, 0),
                # Linked just below the mapping area, like the trampoline: code that the kernel
                # copies to its fixed address itself.
                (".quad kernel_entry", "nop", 0, 0, dict(virtual=VIRTUAL - PHYSICAL - 1)),
                # An absolute symbol just past the kernel's end is a number, which stays.
                (".quad past_loaded_end", "nop", 0, 0),
                # The end of a kernel that fills the area moves with it; a byte further does not.
                (".quad area_end", "nop", 1, 0, dict(sections=FILLING_THE_AREA)),
                (".quad past_area_end", "nop", 0, 0, dict(sections=FILLING_THE_AREA))]:
            with self.subTest(instruction=instruction, in_trampoline=in_trampoline, layout=layout):
                kernel = linked_kernel(instruction, in_trampoline, **dict(*layout))
                constants = self.constants_of(kernel)
                self.assertEqual((constants["payload_out_len"] - len(kernel),
                                  constants["reloc_window"]), (4 * (2 + fixups), window))

    def test_a_table_after_a_kernel_with_relocations_counts_when_it_agrees_with_them(self):
        kernel = linked_kernel("movq $kernel_entry, %rax")
        self.assertEqual(self.constants_of(kernel + table(of_32bit=[3])), self.constants_of(kernel))

    def test_kernels_that_would_not_boot_are_refused(self):
        moving = linked_kernel("movq $kernel_entry, %rax")
        three = linked_kernel("movq $kernel_entry, %rax; movq $kernel_entry, %rbx; "
                              "movq $kernel_entry, %rcx")  # At 0xffffffff81000003, 00a and 011.
        cases = [
            (b"#!/bin/sh\n", "not an ELF file"),
            (Kernel(machine=3).file(), "not an ELF64 executable for x86-64"),
            (Kernel().file()[:40], "truncated"),
            (Kernel().file()[:0x1800], "truncated"),
            (Kernel([Segment(0x1000, -2 * MIB)]).file(), "below 16 MiB"),
            (Kernel([Segment(0x1000, 0, alignment=0x1000)]).file(), "not a multiple of 2 MiB"),
            (Kernel(entry=VIRTUAL).file(), "not a physical address inside a segment"),
            (Kernel([Segment(0x1000, 0, zeros=GIB - 16 * MIB)]).file(), "too large for the 1 GiB"),
            (Kernel(table=b"").file(), "no relocation table"),
            (Kernel(table=table(of_32bit=[0x10])[4:]).file(), "a list lacks its zero word"),
            (Kernel(table=table(of_32bit=[0x10]) + table()).file(), "more than two lists"),
            (Kernel(table=table(of_32bit=[-4])).file(), "outside the kernel"),
            (Kernel(table=table(of_64bit=[0xffc])).file(), "outside the kernel"),
            (Kernel([Segment(0x1000, 0), Segment(0x2000, 0x800)]).file(), "overlap"),
            (Kernel([Segment(0x2000, 0x1000), Segment(0x1000, 0)], entry=PHYSICAL).file(),
             "would overwrite segment 1 before it is moved"),
            (Kernel([Segment(0x1000, 0), Segment(0x2000, 0x2800)]).file(),
             "would overwrite the relocation table"),
            (linked_kernel("lea fixed(%rip), %rax"), "no fix-up can keep the relative reference "
             "at 0xffffffff81000003 to 'fixed', which does not move with the kernel"),
            (linked_kernel("call missing"),
             "relative reference at 0xffffffff81000001 to 'missing'"),
            (linked_kernel("lea trampoline_data(%rip), %rax"),
             "relative reference at 0xffffffff81000003 to '.trampoline', which does not move"),
            (linked_kernel("nop", "lea kernel_entry(%rip), %rax"), "relative reference at 0x8003 "
             "to 'kernel_entry', from a place that does not move with the kernel"),
            (linked_kernel("mov %fs:per_thread@tpoff, %rax"), "no fix-up can express the "
             "relocation of type 23 at 0xffffffff81000005 to 'per_thread'"),
            (moving + bytes(16), "the relocation table after the ELF file lacks the 32-bit "
             "fix-up at 0xffffffff81000003 that its relocations call for"),
            (moving + table([0], [3]), "the relocation table after the ELF file has a 64-bit "
             "fix-up at 0xffffffff81000000 that its relocations do not call for"),
            # The first difference, in either direction, whatever the table's order.
            (three + table(of_32bit=[3, 0x11]), "the relocation table after the ELF file lacks "
             "the 32-bit fix-up at 0xffffffff8100000a that"),
            (three + table(of_32bit=[0xc, 3, 0x11]),
             "lacks the 32-bit fix-up at 0xffffffff8100000a"),
            (three + table(of_32bit=[3, 8, 0x11]), "the relocation table after the ELF file has a "
             "32-bit fix-up at 0xffffffff81000008 that its relocations do not call for"),
            (three + table(of_32bit=[0x18, 0x11, 0xa, 3]),
             "has a 32-bit fix-up at 0xffffffff81000018 that"),
            (moving + bytes(4) + table(of_32bit=[3]),
             "4 bytes after the ELF file precede its relocation table"),
            (linked_kernel("movq $kernel_entry, %rax", virtual=VIRTUAL + 16 * MIB),
             "segment 0 has the virtual address 0xffffffff82000000, which is not its physical "
             "address 0x1000000 plus 0xffffffff80000000"),
            (linked_kernel("movq $kernel_entry, %rax", virtual=VIRTUAL + GIB),
             "segment 0 has the virtual address 0xffffffffc1000000"),
            (linked_kernel("movq $kernel_entry, %rax", virtual=VIRTUAL - 8 * MIB),
             "segment 0 has the virtual address 0xffffffff80800000, which is not its physical "
             "address 0x1000000 plus 0xffffffff80000000"),
            (linked_kernel("movq $kernel_entry, %rax", virtual=VIRTUAL - PHYSICAL),
             "segment 0 has the virtual address 0xffffffff80000000, which is not"),
            (linked_kernel(".quad inside"), "no fix-up can keep the reference at "
             "0xffffffff81000000 to 'inside', an absolute symbol inside the kernel that may or "
             "may not move with it: define it relative to a section"),
            (linked_kernel("movq $inside, %rax"), "reference at 0xffffffff81000003 to 'inside'"),
            (linked_kernel(".quad loaded_end"), "no fix-up can keep the reference at "
             "0xffffffff81000000 to 'loaded_end', an absolute symbol inside the kernel"),
            (linked_kernel("nop", "lea _GLOBAL_OFFSET_TABLE_(%rip), %rax"), "relative reference "
             "at 0x8003 to '_GLOBAL_OFFSET_TABLE_', from a place that does not move"),
            (linked_kernel("nop", "0: lea 0b(%rip), %rbx; movabs $_GLOBAL_OFFSET_TABLE_-0b, %r11"),
             "relative reference at 0x8009 to '_GLOBAL_OFFSET_TABLE_', from a place"),
        ]
        for content, message in cases:
            with self.subTest(message):
                result, output = self.pack(content)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(list(output.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
