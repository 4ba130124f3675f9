"""Writes 74 MiB of real machine code, taken from programs that the set-up has installed."""

import re
import shutil
import subprocess
import sys
from pathlib import Path

SIZE = 74 << 20


def output_of(*command):
    return subprocess.check_output(command, text=True).strip()


def main(destination):
    libraries = re.findall(r"=> (\S+)", output_of("ldd", shutil.which("clang-format")))
    code = b""
    for program in [output_of("g++", "-print-prog-name=cc1plus"), *libraries]:
        output_of("objcopy", "-O", "binary", "--only-section=.text", program, destination)
        code += destination.read_bytes()
    if len(code) < SIZE:
        destination.unlink()
        sys.exit(f"found only {len(code)} bytes of machine code")
    destination.write_bytes(code[:SIZE])


if __name__ == "__main__":
    main(Path(sys.argv[1]))
