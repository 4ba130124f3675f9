"""The image file as firmware, loaders and the standard tools see it."""

import re
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from emulator import BUILD_DIR, IMAGE, KIB
from image_file import ImageFile, symbols

ROOT = Path(__file__).parents[2]
UNSIGNED = BUILD_DIR / "boot/image/bootimage.unsigned"


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options).stdout


def cache_entry(name):
    return re.search(rf"^{name}:\w+=(.*)", (BUILD_DIR / "CMakeCache.txt").read_text(), re.M)[1]


class ImageFileTest(unittest.TestCase):
    def setUp(self):
        self.image = ImageFile(IMAGE)
        self.stub = symbols(BUILD_DIR / "boot/image/bootimage.elf")
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def at(self, offset, form):
        return struct.unpack_from("<" + form, self.image.bytes, offset)

    def test_the_boot_protocol_header(self):
        image, start = self.image, self.image.protected_start
        self.assertEqual(start, 20 * KIB)
        self.assertEqual(self.at(0x1fe, "H2s4sH"), (0xaa55, b"\xeb\x6a", b"HdrS", 0x020f))
        self.assertEqual(self.at(0x22c, "IIBBHI"), (0x7fffffff, 0x200000, 1, 21, 0x7f, 2047))
        self.assertEqual(image.bytes[0x1c0:0x1f1], b"\xff" * 49)
        self.assertRegex(image.bytes[0x200 + image["version_text_offset"]:],
                         rb"^7\.1\.8-200\.qz44\.x86_64 \(\S+@\S+\) #1 SMP PREEMPT_DYNAMIC [ -~]+\0")
        self.assertEqual(self.at(start + image["image_info_offset"], "4s3I"),
                         (b"QToP", 16, 16, 0x8000000a))
        self.assertEqual(image["firmware_entry_offset"] + 0x200, self.stub["handover_entry64"])

    def test_the_pe_headers(self):
        listing = " ".join(run("objdump", "-p", IMAGE, text=True).split())
        start = self.image.protected_start
        for expected in [
                "file format pei-x86-64", "ImageBase 0000000000000000",
                f"AddressOfEntryPoint {start + self.stub['efi_image_entry']:016x}",
                f"SizeOfImage {start + self.stub['image_end']:08x}", "MajorImageVersion 3",
                "CheckSum 00000000", "Subsystem 0000000a", "DllCharacteristics 00000100",
                f"Entry 4 {self.image.protected_end:016x}"]:
            self.assertIn(expected, listing)
        self.assertEqual(self.at(0x40, "4sHH3IHH"), (b"PE\0\0", 0x8664, 5, 0, 0, 1, 0xa0, 0x0206))

    def test_the_sections_tile_the_image_and_none_is_both_writable_and_executable(self):
        sections = {}
        end = 0x1000
        for index in range(5):
            name, size, address, raw_size, offset, flags = self.at(0xf8 + 40 * index, "8s4I12xI")
            self.assertEqual((address, offset), (end, end))
            sections[name.rstrip(b"\0")] = flags, self.image.bytes[offset:offset + raw_size]
            end += size
        self.assertEqual({name: flags for name, (flags, _) in sections.items()}, {
            b".setup": 0x42000040, b".compat": 0x42000040, b".text": 0x60000020,
            b".sbat": 0x42000040, b".data": 0xc0000040})

        entry32 = self.image.protected_start + self.stub["efi_image_entry32"]
        self.assertEqual(sections[b".compat"][1][:32], struct.pack("<BBHI24x", 1, 8, 0x14c, entry32))
        self.assertRegex(sections[b".sbat"][1], rb"^sbat,1,SBAT Version,sbat,1,https://\S+\n"
                         rb"kernel\.tavrin,1,Morlane,[\w-]+,7\.1\.8-200\.qz44\.x86_64,mailto:\S+\n\0+$")

    def test_the_payload_is_the_kernel_with_its_table(self):
        payload = self.image.bytes[self.image.payload_range()]
        self.assertEqual(payload[:6], bytes.fromhex("28b52ffd 04 88"))
        unpacked = run("zstd", "--decompress", "--long=27", input=payload[:-4])
        kernel = Path(cache_entry("QUARN_KERNEL") or BUILD_DIR / "platform/quarn/quarn_kernel")
        self.assertTrue(unpacked.startswith(kernel.read_bytes()))
        self.assertEqual(payload[-4:], struct.pack("<I", len(unpacked)))

    def test_the_signature_covers_the_image(self):
        certificate = cache_entry("SIGNING_CERT") or BUILD_DIR / "keys/development.crt"
        run("sbverify", "--cert", certificate, IMAGE)
        self.image.bytes[self.image.payload_range().start] ^= 1
        (self.folder / "changed").write_bytes(self.image.bytes)
        with self.assertRaises(subprocess.CalledProcessError):
            run("sbverify", "--cert", certificate, self.folder / "changed")

    def test_another_build_makes_the_same_image_and_a_private_key(self):
        options = [f"-D{name}={cache_entry(name)}" for name in (
            "QUARN_KERNEL", "QUARN_BUILDER", "SBAT_FORMAT_URL", "SBAT_CONTACT", "ZSTD_SOURCE_DIR")]
        run("cmake", "-S", ROOT, "-B", self.folder, "-G", "Ninja", *options)
        run("cmake", "--build", self.folder, "--target", "bootimage", "--parallel", "4")
        self.assertTrue((self.folder / UNSIGNED.relative_to(BUILD_DIR)).read_bytes()
                        == UNSIGNED.read_bytes())
        self.assertEqual((self.folder / "keys/development.key").stat().st_mode & 0o077, 0)


if __name__ == "__main__":
    unittest.main()
