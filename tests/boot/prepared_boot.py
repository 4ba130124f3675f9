"""Enters the image at 32 or 64 bits, as a loader does that fills the boot record itself.

The machine's memory is a file. It is filled with junk, then with the image, the record and the
page tables, and then loaders/legacy_loader.S makes the jump.
"""

import mmap
import struct

from boots import TEST_FILES, USABLE_RAM, noise
from emulator import GIB, IMAGE, KIB, MIB
from image_file import HEADER_END, HEADER_START, Header, ImageFile

PAGE = 4 * KIB
LOADER, PLAN, PAGE_TABLES = 1 * MIB, 2 * MIB, 3 * MIB

# With more memory than this, the emulator puts the rest above 4 GiB.
LOW_MEMORY_LIMIT = 3 * GIB
# The BIOS works at the end of low memory.
BIOS_MEMORY = 32 * MIB


class PreparedBoot:
    def __init__(self, machine, command_line, load_address, record_address=6 * MIB, image=IMAGE):
        self.machine, self.image = machine, ImageFile(image)
        self.load_address, self.record_address = load_address, record_address
        self._promised = [(0, 1 * MIB), (LOADER, PAGE), (PLAN, PAGE)]
        self._make_memory()

        # The unpacking area.
        self.output = max(-(-load_address // (2 * MIB)) * 2 * MIB, 16 * MIB)
        self.area_end = self.output + self.image["unpack_area_size"]
        self._promised.append((load_address, self.area_end - load_address))
        self.write(load_address, noise(self.area_end - load_address))
        self.write(load_address, self.image.protected_part())

        self.record = Header(bytes(PAGE))
        self.record.bytes[HEADER_START:HEADER_END] = self.image.bytes[HEADER_START:HEADER_END]
        self.record["loader_type"] = 0xff
        if command_line is not None:
            self.record["command_line_address"] = self.place(8 * MIB, command_line.encode() + b"\0")
        self._describe_memory()

    def write(self, address, data):
        offset = address if address < 4 * GIB else address - 4 * GIB + LOW_MEMORY_LIMIT
        self._memory[offset:offset + len(data)] = data

    def place(self, address, data):
        """Writes something that the loader's page tables must map."""
        self.write(address, data)
        self._promised.append((address, len(data)))
        return address

    def add_node(self, address, node_type, payload):
        """Puts a boot data node in front of the others."""
        head = struct.pack("<QII", self.record["boot_data_list"], node_type, len(payload))
        self.record["boot_data_list"] = self.place(address, head + payload)

    def enter32(self, interrupts=False, misc_enable=0):
        """The loader can leave interrupts enabled and set bits of the MSR IA32_MISC_ENABLE."""
        return self._write_plan(self.load_address, top_table=0, cr4=0, misc_enable=misc_enable,
                                interrupts=interrupts)

    def enter64(self, levels=4, leaf_bits=0):
        pae, global_pages, five_levels = 1 << 5, 1 << 7, 1 << 12
        self._promised.append((self.record_address, PAGE))
        cr4 = pae | global_pages | (five_levels if levels == 5 else 0)
        top_table = self._map_promised(levels, leaf_bits)
        return self._write_plan(self.load_address + 0x200, top_table, cr4)

    def _write_plan(self, entry, top_table, cr4, misc_enable=0, interrupts=False):
        self.entry = entry
        self.write(self.record_address, self.record.bytes)
        self.write(PLAN, struct.pack("<6Q", entry, self.record_address, top_table, cr4,
                                     misc_enable, interrupts))
        return self.machine.add("-kernel", TEST_FILES / "legacy_loader")

    def _make_memory(self):
        path, size = self.machine.folder / "memory", self.machine.memory
        with open(path, "w+b") as file:
            file.truncate(size)
            self._memory = self.machine.enter_context(mmap.mmap(file.fileno(), size))
        self.write(1 * MIB, noise(1 * MIB) * (min(size // MIB, 128) - 1))
        self.machine.add("-object", f"memory-backend-file,id=ram,size={size},mem-path={path}",
                         "-machine", "memory-backend=ram")

    def _describe_memory(self):
        ram_map_count, ram_map = 0x1e8, 0x2d0
        low = min(self.machine.memory, LOW_MEMORY_LIMIT)
        ranges = [(0, 639 * KIB), (1 * MIB, low - BIOS_MEMORY - 1 * MIB),
                  (4 * GIB, self.machine.memory - low)]
        entries = [struct.pack("<QQI", start, size, USABLE_RAM) for start, size in ranges if size]
        self.record.bytes[ram_map_count] = len(entries)
        self.record.bytes[ram_map:ram_map + 20 * len(entries)] = b"".join(entries)

    def _map_promised(self, levels, leaf_bits):
        """Page tables for what the boot protocol promises, and not one 4 KiB page more."""
        present_and_writable = 3
        tables = [[0] * 512]
        for start, size in self._promised:
            for page in range(start - start % PAGE, start + size, PAGE):
                table = tables[0]
                for level in range(levels, 1, -1):
                    index = page >> (3 + 9 * level) & 511
                    if not table[index]:
                        table[index] = PAGE_TABLES + len(tables) * PAGE | present_and_writable
                        tables.append([0] * 512)
                    table = tables[(table[index] - PAGE_TABLES) // PAGE]
                table[page // PAGE & 511] = page | present_and_writable | leaf_bits
        self.write(PAGE_TABLES, b"".join(struct.pack("<512Q", *table) for table in tables))
        return PAGE_TABLES
