"""A client of the emulator's debugger stub, in the GDB remote serial protocol."""

import struct

from emulator import PATIENCE_SECONDS

# The stub's registers in its own order, which is the same in every processor mode.
REGISTERS = "rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15 rip".split()
REGISTERS += "eflags cs ss ds es fs gs fs_base gs_base k_gs_base cr0 cr2 cr3 cr4 cr8 efer".split()
NARROW_REGISTERS = REGISTERS[REGISTERS.index("eflags"):REGISTERS.index("fs_base")]


class Debugger:
    """Starts the machine, stopped at its first instruction. Its items are the registers."""

    def __init__(self, machine):
        listener = machine.connect("debugger")
        machine.add("-gdb", "chardev:debugger", "-S").start()
        self._socket = machine.enter_context(listener.accept()[0])
        self._socket.settimeout(PATIENCE_SECONDS)
        self._received = b""
        # Only a client that has asked for the description may name single registers.
        self._request("qXfer:features:read:target.xml:0,ffb")

    def __getitem__(self, name):
        return int.from_bytes(bytes.fromhex(self._request(f"p{REGISTERS.index(name):x}")), "little")

    def __setitem__(self, name, value):
        encoded = struct.pack("<I" if name in NARROW_REGISTERS else "<Q", value)
        self._command(f"P{REGISTERS.index(name):x}={encoded.hex()}")

    def read(self, address, size):
        return bytes.fromhex(self._request(f"m{address:x},{size:x}"))

    def write(self, address, data):
        self._command(f"M{address:x},{len(data):x}:{data.hex()}")

    def break_at(self, address):
        self._command(f"Z1,{address:x},1")

    def clear_break(self, address):
        self._command(f"z1,{address:x},1")

    def resume(self):
        """Runs to the next breakpoint. False when the emulator ends instead."""
        return self._request("c").startswith("T")

    def step(self):
        self._request("s")

    def run_to(self, address):
        self.break_at(address)
        assert self.resume(), f"the machine never came to {address:#x}"
        self.clear_break(address)

    def detach(self):
        self._request("D")

    def _command(self, text):
        answer = self._request(text)
        assert answer == "OK", f"{text}: {answer}"

    def _request(self, text):
        self._socket.sendall(f"+${text}#{sum(text.encode()) % 256:02x}".encode())
        while (end := self._received.find(b"#")) < 0 or len(self._received) < end + 3:
            data = self._socket.recv(65536)
            if not data:
                return ""
            self._received += data
        answer, self._received = self._received[:end], self._received[end + 3:]
        return answer.partition(b"$")[2].decode()
