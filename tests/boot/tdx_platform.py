"""A TDX module and its host (Intel's GHCI)."""

import struct

from guest_platform import LOW_HALF, GuestPlatform
from prepared_boot import PAGE

SHARED_REGISTERS = "rdx rbx rsi rdi r8 r9 r10 r11 r12 r13 r14 r15".split()
SHARED_REGISTER_MASK = 0xffcc
HOSTS_JUNK = 0xbad0bad0bad0bad0


class TdxPlatform(GuestPlatform):
    def __init__(self, prepared, unaccepted=()):
        super().__init__(prepared, unaccepted)
        self.accepted = []  # (address, size)

    def on_cpuid(self, instruction):
        if (self.cpu["rax"] & LOW_HALF, self.cpu["rcx"] & LOW_HALF) != (0x21, 0):
            return self.cpu.step()
        rbx, rdx, rcx = struct.unpack("<3I", b"IntelTDX    ")
        self.complete(instruction, rax=0, rbx=rbx, rcx=rcx, rdx=rdx)

    def on_in(self, instruction):
        raise AssertionError(f"a port instruction in {instruction.routine} raises #VE")

    on_out = on_in

    def on_tdcall(self, instruction):
        self.complete(instruction, **{0: self.call_host, 6: self.accept_page}[self.cpu["rax"]]())

    def accept_page(self):
        level = self.cpu["rcx"] % PAGE
        address, size = self.cpu["rcx"] - level, PAGE << 9 * level
        assert address % size == 0
        self.accept(address, size)
        self.accepted.append((address, size))
        return {"rax": 0}

    def call_host(self):
        port_io = 30
        seen = {name: self.cpu[name] for name in SHARED_REGISTERS}
        kind, request, size, is_write, port, value = (seen.pop(f"r{n}") for n in range(10, 16))
        assert (self.cpu["rcx"], kind, request, size) == (SHARED_REGISTER_MASK, 0, port_io, 1)
        assert not any(seen.values()), f"the host sees {seen}"

        answer = {**dict.fromkeys(SHARED_REGISTERS, HOSTS_JUNK), "rax": 0, "r10": 0}
        if is_write:
            self.serial.write(port, value)
        else:
            answer["r11"] = self.serial.read(port)
        return answer

    def intercepts(self, instruction):
        if instruction.mnemonic == "ret":
            return instruction.routine == "tdx_tdcall_all_regs"
        return super().intercepts(instruction)

    def on_ret(self, _):
        assert all(self.cpu[name] != HOSTS_JUNK for name in SHARED_REGISTERS)
        self.cpu.step()
