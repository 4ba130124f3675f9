"""The unchanged image as an SEV-ES, SEV-SNP or TDX guest of a simulated platform."""

import struct
import uuid

import boots
from emulator import KIB, MIB
from prepared_boot import PAGE, PreparedBoot
from sev_platform import CPUID, ENCRYPTION_BIT, ENCRYPTION_LEAF, SEV_ES, SEV_SNP, SevPlatform
from tdx_platform import TdxPlatform

DESTINATION, FOOTPRINT, ELSEWHERE = 20 * MIB, 8 * MIB, 64 * MIB
NO_KASLR = "\n\nKASLR disabled: 'nokaslr' on cmdline.\n\n"

# What the firmware has left.
SYSTEM_TABLE, CONFIG_TABLES, UNACCEPTED_TABLE, BLOB, CPUID_PAGE, SECRETS, CALLING_AREA = range(
    10 * MIB, 10 * MIB + 7 * PAGE, PAGE)
UNACCEPTED_GUID = "d5d1de3c-105c-44f9-9ea9-bcef98120031"
BLOB_GUID = "067b1f5f-cf26-44c5-8554-93d777912d42"


def place_config_tables(prepared, tables):
    entries = b"".join(uuid.UUID(guid).bytes_le + struct.pack("<Q", address)
                       for guid, address in tables.items())
    prepared.place(CONFIG_TABLES, entries)
    prepared.place(SYSTEM_TABLE, struct.pack("<104xQQ", len(tables), CONFIG_TABLES))
    firmware_info = 0x1c0
    struct.pack_into("<4sII", prepared.record.bytes, firmware_info, b"EL64", SYSTEM_TABLE, 48)


def bitmap_of(unit, starts):
    return sum(1 << (start - DESTINATION) // unit for start in starts).to_bytes(128, "little")


def place_unaccepted_table(prepared, unit, starts):
    """Marks the units at `starts` and one elsewhere, and returns the range of each."""
    starts = [*starts, ELSEWHERE]
    bitmap = bitmap_of(unit, starts)
    head = struct.pack("<IIQQ", 1, unit, DESTINATION, len(bitmap))
    prepared.place(UNACCEPTED_TABLE, head + bitmap)
    return [range(start, start + unit) for start in starts]


def place_blob(prepared):
    entries = b"".join(struct.pack("<I20x4I8x", leaf, *answer) for leaf, answer in CPUID.items())
    prepared.place(CPUID_PAGE, (struct.pack("<I12x", len(CPUID)) + entries).ljust(PAGE, b"\0"))
    module_size, guest_level = 1 * MIB, 2
    prepared.place(SECRETS, struct.pack("<328xQQ4xB", module_size, CALLING_AREA, guest_level))
    prepared.place(CALLING_AREA, bytes(PAGE))
    prepared.place(BLOB, struct.pack("<4s4xQI4xQI4x", b"AMDE", SECRETS, PAGE, CPUID_PAGE, PAGE))


class GuestTest(boots.BootTest):
    def prepare(self, options="nokaslr"):
        # The image lies below the destination, so that only the kernel is ever written there.
        return PreparedBoot(self.machine(memory=128 * MIB), f"earlyprintk=ttyS0,115200 {options}",
                            DESTINATION - 1 * MIB)

    def boot_on(self, platform, text=NO_KASLR):
        self.assertEqual(platform.run(), "kernel")
        report = self.arrived(platform.machine.report())
        self.assertEqual(report.number("physical address"), DESTINATION)
        self.assertEqual((platform.serial.text, report.before.strip()), (text, ""))
        return report

    def assert_accepted(self, platform, report, unit):
        """Only the unit elsewhere is left, and the kernel is told so."""
        self.assertEqual(platform.unaccepted, set(range(ELSEWHERE, ELSEWHERE + unit, PAGE)))
        self.assertEqual(report["unaccepted table"].split()[-1], bitmap_of(unit, [ELSEWHERE]).hex())


class Sev(GuestTest):
    def boot_on(self, platform, text=NO_KASLR):
        report = super().boot_on(platform, text)
        for entry in report.fields("page entries").values():
            self.assertTrue(entry >> ENCRYPTION_BIT & 1)
        return report

    def check_snp(self, calling_area):
        prepared = self.prepare()
        # Each page costs several stops of the emulator, so the units are small and few.
        unit = 64 * KIB
        unaccepted = place_unaccepted_table(
            prepared, unit, [DESTINATION, DESTINATION + unit, DESTINATION + FOOTPRINT - unit])
        place_blob(prepared)
        place_config_tables(prepared, {UNACCEPTED_GUID: UNACCEPTED_TABLE, BLOB_GUID: BLOB})
        prepared.enter32()
        platform = SevPlatform(prepared, SEV_SNP, unaccepted, calling_area)
        platform.cpuid[7] = (0, 0, 0, 0)  # The table holds over the hypervisor.

        report = self.boot_on(platform)
        self.assertEqual(set(platform.vc_handlers),
                         {"sev32_vc_handler", "vc_entry_early", "vc_entry_full"})
        self.assertEqual((report.number("cc blob"), report.number("paging levels")), (BLOB, 5))
        self.assert_accepted(platform, report, unit)
        self.assertEqual(platform.shared, platform.unaccepted)  # The GHCB is private again.

    def test_an_snp_guest_boots_from_the_32bit_entry(self):
        self.check_snp(calling_area=None)

    def test_an_snp_guest_boots_under_a_service_module(self):
        self.check_snp(CALLING_AREA)

    def es_guest(self, entry, options="nokaslr"):
        prepared = self.prepare(options)
        if entry == 32:
            prepared.enter32()
        else:
            prepared.enter64(leaf_bits=1 << ENCRYPTION_BIT)
        return SevPlatform(prepared, SEV_ES)

    def test_an_es_guest_boots_from_the_64bit_entry(self):
        platform = self.es_guest(64, "mem=16M")
        self.boot_on(platform, "\n\nPhysical KASLR disabled: no suitable memory region!\n\n")
        self.assertEqual(platform.executed["rdtsc"], 1)

    def test_a_blob_without_snp_halts_before_the_move_on_the_junk_that_the_loader_left(self):
        # Until the move the zero-initialised data holds noise (PreparedBoot), and no console is
        # set up. The blob must not lead to RMPADJUST, which has no gate for its #UD here.
        prepared = self.prepare("")
        place_blob(prepared)
        place_config_tables(prepared, {BLOB_GUID: BLOB})
        prepared.enter64(leaf_bits=1 << ENCRYPTION_BIT)
        platform = SevPlatform(prepared, SEV_ES)
        self.assertEqual(platform.run(), "halted in stub_fatal")
        self.assertEqual((platform.termination, platform.serial.text), (None, ""))
        self.assertEqual(platform.executed["rmpadjust"], 0)

    def test_a_wrong_encryption_bit_halts_the_guest(self):
        for entry, routine in [(32, "wrong_encryption_bit"), (64, "sev_cbit_check64")]:
            with self.subTest(entry=entry):
                platform = self.es_guest(entry)
                platform.cpuid[ENCRYPTION_LEAF] = (0b1010, ENCRYPTION_BIT - 1, 0, 0)
                self.assertEqual(platform.run(), f"halted in {routine}")
                self.assertEqual((platform.termination, platform.serial.text), (None, ""))

    def test_the_32bit_entry_ends_the_guest_of_a_lying_hypervisor(self):
        lies = {
            "no encryption leaf": lambda p: p.cpuid.update({0x80000000: (0x8000001e, 0, 0, 0)}),
            "no SEV": lambda p: p.cpuid.update({ENCRYPTION_LEAF: (0b1000, ENCRYPTION_BIT, 0, 0)}),
            "another response": lambda p: setattr(p, "tell_cpuid", lambda _: 0x015),
            "reserved bits": lambda p: setattr(p, "tell_cpuid", lambda _: 0x1005),
            "another exit code": lambda p: setattr(p, "on_cpuid", p.on_rdtsc),
        }
        for name, tell_lie in lies.items():
            with self.subTest(name):
                platform = self.es_guest(32)
                tell_lie(platform)
                self.assertEqual(platform.run(), "halted in terminate_guest")
                self.assertEqual(platform.termination, (0, 0))


class Tdx(GuestTest):
    UNIT = 2 * MIB
    UNITS = range(DESTINATION, DESTINATION + FOOTPRINT, UNIT)

    def guest(self, tables):
        prepared = self.prepare()
        unaccepted = place_unaccepted_table(prepared, self.UNIT, self.UNITS)
        place_config_tables(prepared, tables)
        prepared.enter64()
        return TdxPlatform(prepared, unaccepted)

    def test_a_tdx_guest_boots(self):
        platform = self.guest({UNACCEPTED_GUID: UNACCEPTED_TABLE})
        self.assert_accepted(platform, self.boot_on(platform), self.UNIT)
        self.assertEqual(platform.accepted, [(start, self.UNIT) for start in self.UNITS])

    def test_without_the_table_the_platform_catches_the_first_write(self):
        self.assertEqual(self.guest({}).run(), "wrote to unaccepted memory")


if __name__ == "__main__":
    boots.main()
