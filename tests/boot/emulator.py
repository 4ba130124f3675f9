"""Boots the image in QEMU, and reads what the stand-in kernel reports."""

import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

BUILD_DIR = Path(os.environ["BUILD_DIR"])
IMAGE = BUILD_DIR / "out/bootimage"

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30

# Only a boot that has gone wrong waits this long.
PATIENCE_SECONDS = 180

# The code and the variable store of each UEFI firmware, and whether it needs SMM.
OVMF_DIR = Path("/usr/share/OVMF")
FIRMWARE = {
    "uefi64": ("OVMF_CODE_4M.fd", "OVMF_VARS_4M.fd", False),
    "uefi32": ("OVMF32_CODE_4M.secboot.fd", "OVMF32_VARS_4M.fd", True),
    "secure": ("OVMF_CODE_4M.snakeoil.fd", "OVMF_VARS_4M.snakeoil.fd", True),
}

TERMINAL_CONTROL = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]|\x1bc|\r")


def cache_entry(name):
    """A setting of the build."""
    return re.search(rf"^{name}:\w+=(.*)", (BUILD_DIR / "CMakeCache.txt").read_text(), re.M)[1]


class Report:
    """The kernel's "key: value" lines."""

    FIRST_LINE, LAST_LINE = "kernel: Quarn stand-in\n", "kernel: done\n"

    def __init__(self, console):
        assert self.FIRST_LINE in console, "the kernel did not start"
        assert self.LAST_LINE in console, "the kernel did not finish"
        self.before, _, text = console.partition(self.FIRST_LINE)
        self.lines = [line.partition(": ")[::2] for line in text.splitlines()]

    def all(self, key):
        return [value for name, value in self.lines if name == key]

    def __getitem__(self, key):
        values = self.all(key)
        assert len(values) == 1, f"{len(values)} lines have the key {key!r}"
        return values[0]

    def number(self, key):
        return int(self[key], 0)

    def fields(self, key):
        """A value of the form "name 1 other 0x2" as a dictionary."""
        return _fields(self[key])

    def all_fields(self, key):
        return [_fields(value) for value in self.all(key)]


def _fields(value):
    words = value.split()
    is_number = re.compile(r"0x[0-9a-f]+|0|[1-9][0-9]{0,18}").fullmatch
    return {name: int(word, 0) if is_number(word) else word
            for name, word in zip(words[::2], words[1::2])}


class Machine(contextlib.ExitStack):
    """One emulated PC with a scratch folder. Leaving it ends every process that it started."""

    def __init__(self, firmware="bios", memory=512 * MIB, cpu="max"):
        super().__init__()
        self.folder = Path(self.enter_context(tempfile.TemporaryDirectory(prefix="quarn-")))
        self.memory = memory
        self._output = bytearray()
        self._options = [
            "-nodefaults", "-display", "none", "-vga", "std", "-serial", "stdio", "-no-reboot",
            "-device", "isa-debug-exit,iobase=0xf4", "-m", f"{memory // MIB}M", "-cpu", cpu]
        if firmware != "bios":
            code, variables, needs_smm = FIRMWARE[firmware]
            self.add("-machine", f"q35,smm={'on' if needs_smm else 'off'}",
                     "-global", "ICH9-LPC.disable_s3=1",
                     "-drive", f"if=pflash,format=raw,readonly=on,file={OVMF_DIR / code}",
                     "-drive", "if=pflash,format=raw,file="
                     + shutil.copy(OVMF_DIR / variables, self.folder))

    # Putting it together.

    def add(self, *options):
        self._options += map(str, options)
        return self

    def file(self, name, content):
        """A path for content that is given as bytes or is a file already."""
        if isinstance(content, Path):
            return content
        (self.folder / name).write_bytes(content)
        return self.folder / name

    def load(self, command_line="", image=IMAGE, initrd=None):
        """Has the emulator be the boot loader."""
        self.add("-kernel", self.file("bootimage", image), "-append", command_line)
        return self if initrd is None else self.add("-initrd", self.file("initrd", initrd))

    def add_volume(self, files):
        """A FAT disk with {path: content}."""
        tree, disk = self.folder / "volume", self.folder / "volume.img"
        for path, content in files.items():
            (tree / path).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(self.file("content", content), tree / path)
        mkfs = shutil.which("mkfs.vfat", path=f"{os.environ['PATH']}:/usr/sbin:/sbin")
        subprocess.run([mkfs, "-C", disk, str(32 * MIB // KIB)], check=True, capture_output=True)
        subprocess.run(["mcopy", "-s", "-i", disk, *tree.iterdir(), "::"], check=True)
        return self.add("-drive", f"format=raw,file={disk}")

    def add_tpm(self):
        control = self.folder / "tpm"
        self._spawn(["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={self.folder}",
                     "--ctrl", f"type=unixio,path={control}"], stderr=subprocess.DEVNULL)
        self.wait_until(control.exists, "the TPM")
        return self.add("-chardev", f"socket,id=tpm,path={control}",
                        "-tpmdev", "emulator,id=tpm,chardev=tpm", "-device", "tpm-tis,tpmdev=tpm")

    def connect(self, name):
        """A socket whose other end is the emulator's character device of that name."""
        listener = self.enter_context(socket.socket(socket.AF_UNIX))
        listener.bind(str(self.folder / name))
        listener.listen()
        listener.settimeout(PATIENCE_SECONDS)
        self.add("-chardev", f"socket,id={name},path={self.folder / name}")
        return listener

    # Running it.

    def start(self):
        self._monitor_listener, self._monitor = self.connect("monitor"), None
        self.add("-mon", "chardev=monitor,mode=control")
        self._qemu = self._spawn(["qemu-system-x86_64", *self._options],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._reader = threading.Thread(target=self._read_console, daemon=True)
        self._reader.start()
        return self

    @property
    def console(self):
        """The serial port's text so far."""
        return TERMINAL_CONTROL.sub("", self._output.decode(errors="replace"))

    @property
    def running(self):
        return self._reader.is_alive()

    def wait_for(self, text, count=1):
        self.wait_until(lambda: not self.running or self.console.count(text) >= count, repr(text))
        assert self.console.count(text) >= count, f"the emulator ended before {text!r}"

    def wait_for_halt(self):
        """Until the processor has halted with interrupts off."""
        interrupt_flag = 1 << 9

        def halted():
            registers = self.monitor("info registers")
            flags = int(re.search(r"[ER]FL=(\w+)", registers)[1], 16)
            return "HLT=1" in registers and not flags & interrupt_flag

        self.wait_until(halted, "a halt")

    def report(self):
        """Waits for the kernel to end the emulator."""
        self.wait_until(lambda: not self.running, "the end of the boot")
        return Report(self.console)

    def boot(self):
        return self.start().report()

    def monitor(self, command):
        if not self._monitor:
            connection = self.enter_context(self._monitor_listener.accept()[0])
            self._monitor = self.enter_context(connection.makefile("rw"))
            self._execute("qmp_capabilities", {})
        return self._execute("human-monitor-command", {"command-line": command})

    def press(self, *keys):
        for key in keys:
            self.monitor(f"sendkey {key} 1")

    def screen(self):
        """The characters of the 80 x 25 text screen."""
        self.monitor(f'pmemsave 0xb8000 4000 "{self.folder / "screen"}"')
        characters = (self.folder / "screen").read_bytes()[::2].decode("cp437")
        return "".join(characters[i:i + 80].rstrip() + "\n" for i in range(0, 2000, 80))

    def _execute(self, command, arguments):
        print(json.dumps({"execute": command, "arguments": arguments}),
              file=self._monitor, flush=True)
        for answer in map(json.loads, self._monitor):
            assert "error" not in answer, answer
            if "return" in answer:
                return answer["return"]
        raise AssertionError("the emulator has ended")

    def _spawn(self, command, **streams):
        process = self.enter_context(subprocess.Popen(command, stdin=subprocess.DEVNULL, **streams))
        self.callback(process.kill)
        return process

    def _read_console(self):
        with open(os.dup(self._qemu.stdout.fileno()), "rb", buffering=0) as output:
            while data := output.read(65536):
                self._output += data

    @staticmethod
    def wait_until(condition, what):
        deadline = time.monotonic() + PATIENCE_SECONDS
        while not condition():
            assert time.monotonic() < deadline, f"gave up waiting for {what}"
            time.sleep(0.02)
