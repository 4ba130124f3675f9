"""What is below a confidential guest, played through the emulator's debugger stub.

The emulator has neither SEV nor TDX. So the image gets a breakpoint on each instruction that would
behave differently there, and a subclass of GuestPlatform supplies that instruction's effect.
"""

import functools
import re
import struct
import subprocess
from collections import Counter, namedtuple

from debugger import Debugger
from emulator import BUILD_DIR
from image_file import symbols
from prepared_boot import PAGE

STUB_ELF = BUILD_DIR / "boot/image/bootimage.elf"
LOW_HALF = 0xffffffff

Instruction = namedtuple("Instruction", "offset length routine mnemonic operands")


@functools.cache
def stub_symbols():
    return symbols(STUB_ELF)


@functools.cache
def stub_instructions():
    """The 32-bit code is read as 64-bit code, in which those that matter here are the same."""
    listing = subprocess.run(["objdump", "-dC", "--insn-width=15", "-j.head", "-j.text", STUB_ELF],
                             check=True, capture_output=True, text=True).stdout
    found, routine = [], None
    for line in listing.splitlines():
        if label := re.match(r"\w+ <(?:boot::)?(\w*)", line):
            routine = label[1]
        elif row := re.match(r" *(\w+):\t([^\t]+)\t(\S+) *(.*)", line):
            found.append(Instruction(int(row[1], 16), len(row[2].split()), routine, row[3], row[4]))
    return found


class Processor(Debugger):
    """Reads and writes physical memory, and can watch it."""

    def __init__(self, machine):
        super().__init__(machine)
        self._command("Qqemu.PhyMemMode:1")

    def read_word(self, address):
        return struct.unpack("<Q", self.read(address, 8))[0]

    def write_word(self, address, value):
        self.write(address, struct.pack("<Q", value))

    def watch_writes(self, pages):
        self._command(f"Z2,{pages.start:x},{pages.stop - pages.start:x}")

    def clear_watch(self, pages):
        self._command(f"z2,{pages.start:x},{pages.stop - pages.start:x}")


class SerialPort:
    """As much of the first 8250 as the stub uses. The guest has no other port."""

    BASE, DIVISOR_LATCH, TRANSMITTER_EMPTY = 0x3f8, 1 << 7, 1 << 5

    def __init__(self):
        self.text, self._line_control = "", 0

    def read(self, port):
        return {3: self._line_control, 5: self.TRANSMITTER_EMPTY}[port - self.BASE]

    def write(self, port, value):
        assert port - self.BASE in range(8) and value < 256, f"{value:#x} to port {port:#x}"
        if port == self.BASE + 3:
            self._line_control = value
        elif port == self.BASE and not self._line_control & self.DIVISOR_LATCH:
            self.text += chr(value).strip("\r")


class MachineReset(Exception):
    """An exception without a gate: the processor would shut down."""


class GuestPlatform:
    """A method on_MNEMONIC(instruction) stands in for that instruction. It ends with complete(),
    or with a step of the real processor, or sends the guest elsewhere."""

    def __init__(self, prepared, unaccepted=()):
        """The guest may write to a range in `unaccepted` once it has accepted all of that range."""
        self.machine, self.cpu = prepared.machine, Processor(prepared.machine)
        self.serial = SerialPort()
        self.executed = Counter()  # By mnemonic.
        self.unaccepted = {page for pages in unaccepted for page in pages[::PAGE]}
        self._watched = list(unaccepted)
        self._load_address, self._entry = prepared.load_address, prepared.entry
        self._move_base = prepared.area_end - stub_symbols()["image_end"]
        self._base, self._stops = None, {}

    def run(self):
        """Returns "kernel", "halted in ROUTINE", "reset" or "wrote to unaccepted memory"."""
        self.cpu.run_to(self._entry)
        for pages in self._watched:
            self.cpu.watch_writes(pages)
        self._follow_image_to(self._load_address)

        while True:
            assert self.cpu.resume(), "the emulator has ended"
            instruction = self._stops.get(self.cpu["rip"])
            if not instruction:
                return "wrote to unaccepted memory"
            if instruction.mnemonic == "hlt":
                return f"halted in {instruction.routine}"
            if instruction.mnemonic != "jmp":
                self.executed[instruction.mnemonic] += 1
                try:
                    getattr(self, f"on_{instruction.mnemonic}")(instruction)
                except MachineReset:
                    self.cpu.detach()
                    return "reset"
            elif instruction.routine == "head_entry64":
                self._follow_image_to(self._move_base)
            else:
                self.cpu.detach()
                return "kernel"

    def intercepts(self, instruction):
        return hasattr(self, f"on_{instruction.mnemonic}")

    def complete(self, instruction, **registers):
        for name, value in registers.items():
            self.cpu[name] = value
        self.cpu["rip"] = self._base + instruction.offset + instruction.length

    def address_of(self, symbol):
        return self._base + stub_symbols()[symbol]

    def accept(self, start, size):
        pages = set(range(start, start + size, PAGE))
        assert pages <= self.unaccepted, f"{start:#x} is accepted already"
        self.unaccepted -= pages
        for watched in [w for w in self._watched if self.unaccepted.isdisjoint(w[::PAGE])]:
            self._watched.remove(watched)
            self.cpu.clear_watch(watched)

    def _follow_image_to(self, base):
        def leaves_image(instruction):
            return (instruction.routine in ("head_entry64", "head_after_move")
                    and (instruction.mnemonic, instruction.operands) == ("jmp", "*%rax"))

        for address in self._stops:
            self.cpu.clear_break(address)
        self._base = base
        self._stops = {base + each.offset: each for each in stub_instructions()
                       if each.mnemonic == "hlt" or leaves_image(each) or self.intercepts(each)}
        for address in self._stops:
            self.cpu.break_at(address)
