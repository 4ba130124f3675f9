"""payload_unpack against the packaged libzstd decoding the same frame.

The stub needs no relocation, so this calls the very code of an image, mapped into this process.
"""

import ctypes
import mmap
import statistics
import struct
import sys
import time
from ctypes import c_int, c_int64, c_size_t, c_void_p

from figures import BUILD_DIR, report
from image_file import ImageFile, symbols

ROUNDS = 11
MIB = 1 << 20
MOVED_VIRTUAL_BASE = 32 * MIB
TRAILER_SIZE = 4

libc = ctypes.CDLL(None)
libc.mprotect.argtypes = [c_void_p, c_size_t, c_int]
libzstd = ctypes.CDLL("libzstd.so.1")
libzstd.ZSTD_decompress.argtypes = [c_void_p, c_size_t, c_void_p, c_size_t]
libzstd.ZSTD_decompress.restype = c_size_t


class FencedMemory:
    """Pages between two that cannot be touched, so that using more memory ends the run."""

    def __init__(self, size, content=b""):
        self._map = mmap.mmap(-1, size + 2 * mmap.PAGESIZE, flags=mmap.MAP_PRIVATE,
                              prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
        self._map[mmap.PAGESIZE:mmap.PAGESIZE + size] = content.ljust(size, b"\0")
        self.address = ctypes.addressof(ctypes.c_char.from_buffer(self._map)) + mmap.PAGESIZE
        for fence in (self.address - mmap.PAGESIZE, self.address + size):
            if libc.mprotect(fence, mmap.PAGESIZE, 0) != 0:
                sys.exit("mprotect failed")


def seconds(function, *arguments):
    start = time.perf_counter()
    result = function(*arguments)
    return time.perf_counter() - start, result


def main():
    image = ImageFile(BUILD_DIR / "bench/bench_image.efi")
    stub = symbols(BUILD_DIR / "bench/bench_image.elf")
    loaded = FencedMemory(stub["image_end"], image.protected_part())
    (file_size,) = struct.unpack("<I", image.bytes[image.payload_range()][-TRAILER_SIZE:])
    footprint = image["unpack_area_size"] - stub["image_end"]
    output = FencedMemory(footprint)

    payload_unpack = ctypes.CFUNCTYPE(c_int64, c_void_p, c_int64, c_void_p)(
        loaded.address + stub["payload_unpack"])
    on_error = ctypes.CFUNCTYPE(None, ctypes.c_char_p)(print)
    frame = loaded.address + image["payload_start"], image["payload_span"] - TRAILER_SIZE

    ours, reference = [], []
    for _ in range(ROUNDS):
        reference_time, size = seconds(libzstd.ZSTD_decompress, output.address, footprint, *frame)
        our_time, entry = seconds(payload_unpack, output.address, MOVED_VIRTUAL_BASE, on_error)
        if size != file_size or entry < 0:
            sys.exit("unpacking failed")
        reference.append(reference_time)
        ours.append(our_time)

    ours, reference = statistics.median(ours), statistics.median(reference)
    return report("unpacking", ours / reference, "times the packaged libzstd",
                  f"{ours * 1000:.0f} ms against {reference * 1000:.0f} ms for {file_size // MIB} MiB, "
                  f"within the footprint and the image", at_most=1.3)


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
