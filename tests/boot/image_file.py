"""The image file and its symbols, read as a boot loader or a debugger would."""

import struct
import subprocess

HEADER_START, HEADER_END = 0x1f1, 0x26c

# The boot-protocol header's fields. A boot record has them at the same offsets.
HEADER_FIELDS = {
    "setup_sector_count": (0x1f1, "B"),
    "protected_size_paras": (0x1f4, "I"),
    "video_mode_request": (0x1fa, "H"),
    "version_text_offset": (0x20e, "H"),
    "loader_type": (0x210, "B"),
    "initrd_address": (0x218, "I"),
    "initrd_size": (0x21c, "I"),
    "command_line_address": (0x228, "I"),
    "payload_start": (0x248, "I"),
    "payload_span": (0x24c, "I"),
    "boot_data_list": (0x250, "Q"),
    "unpack_area_size": (0x260, "I"),
    "firmware_entry_offset": (0x264, "I"),
    "image_info_offset": (0x268, "I"),
}


class Header:
    """Bytes that hold the header, whose fields are its items."""

    def __init__(self, content):
        self.bytes = bytearray(content)

    def __getitem__(self, name):
        offset, form = HEADER_FIELDS[name]
        return struct.unpack_from("<" + form, self.bytes, offset)[0]

    def __setitem__(self, name, value):
        offset, form = HEADER_FIELDS[name]
        struct.pack_into("<" + form, self.bytes, offset, value)


class ImageFile(Header):
    def __init__(self, path):
        super().__init__(path.read_bytes())
        self.protected_start = (self["setup_sector_count"] + 1) * 512
        self.protected_end = self.protected_start + self["protected_size_paras"] * 16

    def protected_part(self):
        return self.bytes[self.protected_start:self.protected_end]

    def payload_range(self):
        start = self.protected_start + self["payload_start"]
        return slice(start, start + self["payload_span"])


def symbols(elf_path):
    """{name: value}. The stub's values are offsets in the protected part."""
    listing = subprocess.run(["nm", "--defined-only", "--demangle", elf_path],
                             check=True, capture_output=True, text=True).stdout
    rows = (line.split(maxsplit=2) for line in listing.splitlines())
    return {name.partition("(")[0].removeprefix("boot::"): int(value, 16) for value, _, name in rows}
