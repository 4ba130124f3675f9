"""An SEV-ES or SEV-SNP processor with its hypervisor and service module (AMD's GHCB and SVSM)."""

import re
import struct
from collections import Counter

from guest_platform import LOW_HALF, GuestPlatform, MachineReset
from prepared_boot import PAGE

SEV_ES, SEV_SNP = 0b011, 0b111  # Values of the status register.

# The emulator ignores this bit of a page-table entry.
ENCRYPTION_BIT = 55
ENCRYPTION_LEAF = 0x8000001f

CPUID = {
    0: (7, *struct.unpack("<3I", b"AuthcAMDenti")),
    1: (0xa00f11, 0, 1 << 30, 0x078bfbff),  # With RDRAND and a time-stamp counter.
    7: (0, 0, 1 << 16, 0),  # With 5-level paging.
    0x80000000: (ENCRYPTION_LEAF, 0, 0, 0),
    0x80000001: (0, 0, 0, 1 << 29),  # With long mode.
    ENCRYPTION_LEAF: (0b11010, ENCRYPTION_BIT, 0, 0),
}

GHCB_MSR, STATUS_MSR = 0xc0010130, 0xc0010131
EXIT_RDTSC, EXIT_CPUID, EXIT_PORT_IO = 0x6e, 0x72, 0x7b
GHCB_FIELDS = {"rax": 0x1f8, "rcx": 0x308, "rdx": 0x310, "rbx": 0x318, "exit_code": 0x390,
               "info1": 0x398, "info2": 0x3a0, "xcr0": 0x3e8}
GHCB_VALID_BITMAP, GHCB_VERSION = 0x3f0, 0xffa
CPUID_REGISTERS = ("rax", "rbx", "rcx", "rdx")
CARRY = 1
INVALID_OPCODE = 6


class SevPlatform(GuestPlatform):
    """With a calling area, the guest runs under a service module."""

    def __init__(self, prepared, status, unaccepted=(), calling_area=None):
        super().__init__(prepared, unaccepted)
        self.status, self.calling_area = status, calling_area
        self.cpuid = dict(CPUID)  # The hypervisor's answers.
        self.termination = None  # The reason set and the code.
        self.vc_handlers = Counter()  # By the gate's target.
        self.shared = set(self.unaccepted)  # The pages that the hypervisor has.
        self.ghcb = None
        self._msr = 0
        self._probe_is_encrypted = True

    # The processor.

    def on_cpuid(self, _):
        self.raise_vc(EXIT_CPUID)

    def on_rdtsc(self, _):
        self.raise_vc(EXIT_RDTSC)

    def on_in(self, _):
        self.raise_vc(EXIT_PORT_IO)

    on_out = on_in

    def raise_vc(self, exit_code):
        handler = self.raise_exception(29, exit_code)
        self.vc_handlers.update(
            name for name in ("sev32_vc_handler", "vc_entry_early", "vc_entry_full")
            if self.address_of(name) == handler)

    def raise_exception(self, vector, error_code=None):
        """Enters the handler that the gate names, and returns its address."""
        cpu, long_mode_active = self.cpu, 1 << 10
        table, limit = (int(word, 16) for word in re.search(
            r"IDT= +(\w+) (\w+)", self.machine.monitor("info registers")).groups())
        frame = [*([] if error_code is None else [error_code]), cpu["rip"], cpu["cs"],
                 cpu["eflags"]]
        if cpu["efer"] & long_mode_active:
            gate_size, stack = 16, cpu["rsp"] & ~15
            frame = struct.pack(f"<{len(frame) + 2}Q", *frame, cpu["rsp"], cpu["ss"])
        else:
            gate_size, stack = 8, cpu["rsp"]
            frame = struct.pack(f"<{len(frame)}I", *frame)

        present = limit >= (vector + 1) * gate_size - 1
        gate = cpu.read(table + vector * gate_size, gate_size) if present else b""
        low, selector, attributes, middle, high = struct.unpack("<HHxBHI4x", gate.ljust(16, b"\0"))
        if attributes not in (0x8e, 0x8f):
            raise MachineReset(f"no gate for vector {vector}")
        assert selector == cpu["cs"]
        handler = high << 32 | middle << 16 | low

        cpu.write(stack - len(frame), frame)
        cpu["rsp"], cpu["rip"] = stack - len(frame), handler
        return handler

    def on_rdmsr(self, instruction):
        value = {GHCB_MSR: self._msr, STATUS_MSR: self.status}.get(self.cpu["rcx"] & LOW_HALF)
        if value is None:
            return self.cpu.step()
        self.complete(instruction, rax=value & LOW_HALF, rdx=value >> 32)

    def on_wrmsr(self, instruction):
        if self.cpu["rcx"] & LOW_HALF != GHCB_MSR:
            return self.cpu.step()
        self._msr = (self.cpu["rdx"] & LOW_HALF) << 32 | self.cpu["rax"] & LOW_HALF
        self.complete(instruction)

    def on_rmpadjust(self, instruction):
        if self.status != SEV_SNP:
            return self.raise_exception(INVALID_OPCODE)
        no_permission = 2
        assert (self.cpu["rax"] % PAGE, self.cpu["rcx"], self.cpu["rdx"]) == (0, 0, 1)
        self.complete(instruction, rax=no_permission if self.calling_area else 0)

    def on_pvalidate(self, instruction):
        assert not self.calling_area and self.cpu["rcx"] & LOW_HALF == 0
        assert self.is_encrypted(self.cpu["rax"])
        self.set_validated(self.cpu["rax"], self.cpu["rdx"] & 1)
        self.complete(instruction, rax=0, eflags=self.cpu["eflags"] & ~CARRY)

    def set_validated(self, page, validated):
        assert self.status == SEV_SNP and page not in self.shared
        if validated:
            self.accept(page, PAGE)
        else:
            assert page not in self.unaccepted
            self.unaccepted.add(page)

    # Encryption. Of all memory only the word with which the stub tries the bit out is affected: it
    # reads differently while it is mapped without the bit.

    def intercepts(self, instruction):
        if instruction.mnemonic == "mov":
            return instruction.operands.endswith(("%cr0", "%cr3"))
        return super().intercepts(instruction)

    def on_mov(self, _):
        self.cpu.step()
        probe = self.address_of("cbit_probe_word")
        if self.is_encrypted(probe) != self._probe_is_encrypted:
            self._probe_is_encrypted = not self._probe_is_encrypted
            self.cpu.write_word(probe, self.cpu.read_word(probe) ^ 0x0123456789abcdef)

    def is_encrypted(self, address):
        paging = 1 << 31
        return not self.cpu["cr0"] & paging or bool(self.page_entry(address) >> ENCRYPTION_BIT & 1)

    def page_entry(self, address):
        five_levels, present, large, frame = 1 << 12, 1 << 0, 1 << 7, (1 << 52) - PAGE
        entry = self.cpu["cr3"]
        for level in range(5 if self.cpu["cr4"] & five_levels else 4, 0, -1):
            entry = self.cpu.read_word((entry & frame) + 8 * (address >> (3 + 9 * level) & 511))
            if not entry & present or entry & large:
                break
        return entry

    # The hypervisor.

    def on_vmgexit(self, instruction):
        code, data = self._msr % PAGE, self._msr // PAGE
        if code == 0:
            self.serve_page(self._msr)
        else:
            self._msr = {0x002: self.tell_versions, 0x004: self.tell_cpuid,
                         0x012: self.register_ghcb, 0x014: self.change_page_state,
                         0x016: self.run_service_module, 0x080: self.tell_features,
                         0x100: self.terminate}[code](data)
        self.complete(instruction)

    def tell_versions(self, _):
        return 2 << 48 | 1 << 32 | 0x001

    def tell_features(self, _):
        snp, privilege_levels = 1 << 0, 1 << 5
        return (snp | privilege_levels) << 12 | 0x081

    def tell_cpuid(self, data):
        leaf, register = data >> 20, data >> 18 & 3
        return self.cpuid.get(leaf, (0,) * 4)[register] << 32 | register << 30 | 0x005

    def register_ghcb(self, frame):
        self.ghcb = frame * PAGE
        return self.ghcb | 0x013

    def change_page_state(self, data):
        page, operation = data % (1 << 40) * PAGE, data >> 40
        assert page in self.unaccepted, f"{page:#x} changes hands while it is validated"
        {1: self.shared.remove, 2: self.shared.add}[operation](page)
        return 0x015

    def terminate(self, data):
        self.termination = (data & 0xf, data >> 4)
        return 0

    def serve_page(self, page):
        assert not self.is_encrypted(page)
        if self.status == SEV_SNP:
            assert page == self.ghcb and page in self.shared
        assert self.cpu.read(page + GHCB_VERSION, 6) == struct.pack("<HI", 2, 0)

        content = self.cpu.read(page, GHCB_VALID_BITMAP + 16)
        valid = int.from_bytes(content[GHCB_VALID_BITMAP:], "little")
        request = {name: struct.unpack_from("<Q", content, offset)[0]
                   for name, offset in GHCB_FIELDS.items() if valid >> offset // 8 & 1}
        serve = {EXIT_CPUID: self.serve_cpuid, EXIT_PORT_IO: self.serve_port,
                 EXIT_RDTSC: self.serve_rdtsc}[request.pop("exit_code")]
        # A field too many or too few fails the call.
        answer = {"info1": 0, "info2": 0, **serve(**request)}

        for name, value in answer.items():
            self.cpu.write_word(page + GHCB_FIELDS[name], value)
        valid = sum(1 << GHCB_FIELDS[name] // 8 for name in answer)
        self.cpu.write(page + GHCB_VALID_BITMAP, valid.to_bytes(16, "little"))

    def serve_cpuid(self, info1, info2, rax, rcx, xcr0):
        assert (info1, info2, xcr0) == (0, 0, 1)
        return dict(zip(CPUID_REGISTERS, self.cpuid.get(rax, (0,) * 4)))

    def serve_rdtsc(self, info1, info2):
        assert (info1, info2) == (0, 0)
        return {"rax": 0x1234, "rdx": 0x5678}

    def serve_port(self, info1, info2, rax):
        port, is_input, one_byte_in_64bit_mode = info1 >> 16, info1 & 1, 0x210
        assert (info1 & 0xfffe, info2) == (one_byte_in_64bit_mode, 0)
        if is_input:
            return {"rax": self.serial.read(port)}
        self.serial.write(port, rax)
        return {}

    # The service module.

    def run_service_module(self, level):
        pvalidate, validate = 1, 1 << 2
        assert (level, self.cpu["rax"]) == (0, pvalidate)
        assert self.cpu.read(self.calling_area, 1) == b"\1", "no call is pending"
        count, done, entry = struct.unpack("<HH4xQ", self.cpu.read(self.cpu["rcx"], 16))
        assert (count, done, entry % PAGE & ~validate) == (1, 0, 0)
        self.set_validated(entry & ~validate, entry & validate)
        self.cpu.write(self.calling_area, b"\0")
        self.cpu["rax"] = 0
        return 0x017
