"""The firmware road on real UEFI firmware of both widths, through each of its four entries."""

import hashlib
import re
import struct
import subprocess
from pathlib import Path

import boots
from boots import TEST_FILES, VIRTUAL_LINK_ADDRESS, noise, summary
from emulator import BUILD_DIR, GIB, IMAGE, MIB

SIGN_IMAGE = Path(__file__).parents[2] / "boot/image/sign-image"
DEFAULT_LOADER_PATH = {"uefi64": "EFI/BOOT/BOOTX64.EFI", "uefi32": "EFI/BOOT/BOOTIA32.EFI"}
SIGNATURE = {"uefi64": "EL64", "uefi32": "EL32"}
STUB_AS_LOADER, OUR_LOADER = 0x21, 0xff
RANDOMISED = 1 << 1
SEGMENTS = ("cs", "ds", "es", "fs", "gs", "ss")
LOCAL_TABLE = 1 << 2


class FirmwareTest(boots.BootTest):
    def with_loader(self, firmware, options, cpu="max", **files):
        """A machine that starts loaders/uefi_loader.cc."""
        return self.machine(firmware, cpu=cpu).add_volume({
            DEFAULT_LOADER_PATH[firmware]: TEST_FILES / f"{firmware}_loader.efi",
            "bootimage": IMAGE, "options": options.encode(), **files})

    def with_shell(self, options, **files):
        """A machine whose firmware shell starts the image, and then prints its status."""
        script = f"@echo -off\r\nfs0:\\bootimage.efi {options}\r\necho status %lasterror%.\r\n"
        return self.machine("uefi64").add_volume({
            "startup.nsh": script.encode(), "bootimage.efi": IMAGE, **files})

    def arrived(self, report):
        super().arrived(report)
        firmware_map = report.fields("firmware memory map")
        self.assert_has(report.fields("memory map table"),
                        size=firmware_map["size"], descriptor=firmware_map["descriptor"])

        # Each segment register names a descriptor of the table, or is null where 64-bit mode lets
        # it be.
        limit, registers = report.fields("gdt")["limit"], report.fields("registers")
        for name in SEGMENTS:
            selector = registers[name]
            named = not selector & LOCAL_TABLE and selector | 7 <= limit
            null = name != "cs" and selector < 4
            self.assertTrue(named or null, f"{name} {selector:#x} lies beyond the table's {limit:#x}")
        return report


class Entries(FirmwareTest):
    def test_the_64bit_pe_entry(self):
        report = self.boot(self.machine("uefi64").load('root=/dev/sda1 name="two words"'))
        self.assertEqual(report["firmware"], "EL64")
        self.assertEqual(report["command line"], 'root=/dev/sda1 name="two words"')
        self.assert_has(report.fields("record"), loader=STUB_AS_LOADER, flags=RANDOMISED)
        self.assertEqual(report.number("secure boot"), 2)
        self.assertEqual(report.number("paging levels"), 5)
        self.assert_has(report.fields("gdt"), limit=0x17)  # The stub's, after its switch.
        self.assert_has(report.fields("registers"), cs=0x10, ds=0, es=0, fs=0, gs=0, ss=0)
        usable = sum(ram["size"] for ram in report.all_fields("memory") if ram["type"] == 1)
        self.assertIn(usable, range(500 * MIB, 512 * MIB))
        self.assertNotIn("EFI stub", report.before)

    def test_the_32bit_pe_entry_with_files_from_the_volume(self):
        first, second = noise(1 * MIB + 5), noise(3000, seed=2)
        options = "initrd=first initrd=second"
        report = self.boot(self.with_loader("uefi32", options, first=first, second=second))
        self.assertEqual((report["firmware"], report["command line"]), ("EL32", options))
        self.assert_has(report.fields("record"), loader=STUB_AS_LOADER)
        self.assert_has(report.fields("initrd"), **summary(first + second))
        self.assertEqual((report["interrupts"], report["paging levels"]), ("off", "4"))

    def check_hand_over(self, firmware):
        initrd = noise(5000)
        report = self.boot(self.with_loader(firmware, "mem_encrypt=on", handover=b"", initrd=initrd))
        self.assertEqual(report["firmware"], SIGNATURE[firmware])
        self.assertEqual(report["command line"], "mem_encrypt=on")
        self.assert_has(report.fields("record"), loader=OUR_LOADER, extended=0xff)
        self.assert_has(report.fields("initrd"), **summary(initrd))

    def test_the_64bit_hand_over_entry(self):
        self.check_hand_over("uefi64")

    def test_the_32bit_hand_over_entry(self):
        self.check_hand_over("uefi32")


class Placement(FirmwareTest):
    def test_the_addresses_differ_between_boots(self):
        self.assert_random(lambda: self.boot(self.machine("uefi64").load()))

    def test_nokaslr_fixes_the_addresses_and_no5lvl_the_firmwares_tables(self):
        first, second = (self.boot(self.machine("uefi64").load("nokaslr no5lvl")) for _ in range(2))
        self.assertEqual(first["physical address"], second["physical address"])
        self.assertEqual(first.number("virtual address"), VIRTUAL_LINK_ADDRESS)
        self.assert_has(first.fields("record"), flags=0)
        self.assertEqual(first.number("paging levels"), 4)

    def test_a_memory_limit_is_seen_behind_a_longer_word(self):
        machine = self.machine("uefi64", memory=6 * GIB).load("iomem=relaxed mem=64M efi=debug")
        report = self.boot(machine)
        self.assertIn("EFI stub: mem= detected on the kernel command line", report.before)
        self.assertLess(report.number("physical address"), 64 * MIB)

    def test_32bit_firmware_keeps_the_kernel_below_4_gib(self):
        report = self.boot(self.machine("uefi32", memory=8 * GIB).load())
        self.assertLess(report.number("physical address"), 4 * GIB)

    def test_a_large_kernel(self):
        report = self.boot(self.machine("uefi64").load(image=TEST_FILES / "large_image.efi"))
        self.assertEqual(report.fields("ballast"), summary((TEST_FILES / "ballast.bin").read_bytes()))

    def test_a_damaged_payload_returns_to_the_firmware(self):
        machine = self.with_shell("", **{"bootimage.efi": boots.damaged_image()}).start()
        machine.wait_for("EFI stub: WARNING: Decompression failed: ZSTD-compressed data is corrupt\n"
                         "EFI stub: ERROR: Failed to decompress kernel\n"
                         "EFI stub: ERROR: efi_stub_entry() failed!\n"
                         "status 0x1.")

    def assert_state_came_back(self, console, count=1):
        """The loader found what the caller keeps as it was, after each of `count` returns."""
        self.assertEqual(re.findall(r"loader: (.*) came back wrong", console), [])
        self.assertEqual(console.count("loader: the caller's state came back\n"), count)

    def check_return_to_the_loader(self, cpu, image, status, **files):
        machine = self.with_loader("uefi32", "", cpu=cpu, bootimage=image, **files).start()
        machine.wait_for("UEFI Interactive Shell")
        self.assertIn(f"loader: the image returned {status}, and unloading it gave 0x0\n",
                      machine.console)
        self.assert_state_came_back(machine.console)
        return machine.console

    def test_a_failure_through_the_32bit_pe_entry_returns_to_the_loader(self):
        console = self.check_return_to_the_loader("max", boots.damaged_image(), "0x80000001")
        self.assertIn("EFI stub: ERROR: efi_stub_entry() failed!\nloader:", console)

    def test_the_32bit_pe_entry_gives_a_caller_its_own_state_back(self):
        self.check_return_to_the_loader("max", boots.damaged_image(), "0x80000001", own_state=b"")

    def test_a_second_call_of_the_32bit_pe_entry_keeps_nothing_of_the_first(self):
        machine = self.with_loader("uefi32", "nokaslr quiet initrd=absent",
                                   again=b"video=efifb:mode=99").start()
        machine.wait_for("loader: the image returned 0x8000000e, and is called again\n")
        self.assert_state_came_back(machine.console)
        report = self.arrived(machine.report())
        self.assertEqual(report["command line"], "video=efifb:mode=99")
        self.assertNotIn("absent", report.before)
        self.assertIn("EFI stub: ERROR: Requested mode is invalid\n", report.before)
        self.assert_has(report.fields("record"), flags=RANDOMISED)

    def test_without_long_mode_the_32bit_pe_entry_returns_unsupported(self):
        self.check_return_to_the_loader("max,lm=off", IMAGE, "0x80000003")

    def check_return_from_a_hand_over(self, firmware, status, cpu="max", image=IMAGE, **files):
        machine = self.with_loader(firmware, "", cpu=cpu, handover=b"", bootimage=image, **files)
        machine.start().wait_for("UEFI Interactive Shell")
        self.assertIn(f"loader: the image returned {status}\n", machine.console)
        self.assert_state_came_back(machine.console)
        return machine.console

    def check_refused_exit(self, firmware, status, **files):
        console = self.check_return_from_a_hand_over(
            firmware, status, image=boots.damaged_image(), foreign_handle=b"", **files)
        self.assertIn("EFI stub: ERROR: efi_stub_entry() failed!\n"
                      "EFI stub: ERROR: Exit() failed: 0x8000000000000002\n", console)

    def test_a_hand_over_on_64bit_firmware_returns_when_exit_refuses_the_handle(self):
        self.check_refused_exit("uefi64", "0x8000000000000001")

    def test_a_hand_over_on_32bit_firmware_returns_when_exit_refuses_the_handle(self):
        self.check_refused_exit("uefi32", "0x80000001", own_state=b"")

    def test_without_long_mode_the_32bit_hand_over_entry_returns_unsupported(self):
        self.check_return_from_a_hand_over("uefi32", "0x80000003", cpu="max,lm=off")

    def test_64bit_firmwares_own_loader_goes_on_after_a_failure(self):
        machine = self.machine("uefi64").load(image=boots.damaged_image())
        machine.start().wait_for("UEFI Interactive Shell")
        self.assertIn("EFI stub: ERROR: efi_stub_entry() failed!\n", machine.console)
        self.assertNotIn("Exit()", machine.console)

    # When the hand-over returns, 32-bit firmware's own loader takes the legacy 32-bit entry, as
    # for a kernel without a hand-over entry, and leaves its own paging on for it.
    def test_32bit_firmwares_own_loader_goes_on_to_the_legacy_road_after_a_failure(self):
        machine = self.machine("uefi32").load("earlyprintk=ttyS0,115200", boots.damaged_image())
        machine.start().wait_for("EFI stub: ERROR: efi_stub_entry() failed!\n"
                                 "EFI stub: ERROR: Exit() failed: 0x8000000000000002\n")
        machine.wait_for("\n\nZSTD-compressed data is corrupt\n\n -- System halted")
        machine.wait_for_halt()

    def test_32bit_firmwares_own_loader_without_long_mode_halts_on_the_legacy_road(self):
        machine = self.machine("uefi32", cpu="max,lm=off").load().start()
        machine.wait_for_halt()
        self.assertNotIn("EFI stub", machine.console)

    def check_next_option_after_a_hand_over(self, firmware):
        machine = self.with_loader(firmware, "", handover=b"", bootimage=boots.damaged_image())
        machine.start().wait_for("UEFI Interactive Shell")
        self.assertRegex(machine.console, r"efi_stub_entry\(\) failed!\n.*: Load Error\n")

    def test_64bit_firmware_goes_on_to_its_next_option_after_a_failure(self):
        self.check_next_option_after_a_hand_over("uefi64")

    def test_32bit_firmware_goes_on_to_its_next_option_after_a_failure(self):
        self.check_next_option_after_a_hand_over("uefi32")


def measured(tag, text, data):
    """A line of the kernel's report on the TPM's log."""
    logged = struct.pack("<II", tag, len(text)) + text
    return f"type 6 sha256 {hashlib.sha256(data).hexdigest()} data {logged.hex()}"


def measured_boot(load_options, initrd):
    return [measured(0x8f3b22ed, b"LOADED_IMAGE::LoadOptions\0", load_options),
            measured(0x8f3b22ec, b"Quarn initrd\0", initrd)]


class Initrd(FirmwareTest):
    def test_the_firmware_offers_it_and_the_tpm_measures_it(self):
        initrd = noise(300_000)
        report = self.boot(self.machine("uefi64").add_tpm().load("efi=debug", initrd=initrd))
        self.assertIn("EFI stub: Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path\n"
                      "EFI stub: Measured initrd data into PCR 9\n", report.before)
        loaded = report.fields("initrd")
        self.assert_has(loaded, **summary(initrd))
        self.assert_has(report.fields("initrd table"), address=loaded["address"], size=len(initrd))
        load_options = (report["command line"] + "\0").encode("utf-16-le")
        self.assertEqual(report.all("pcr 9 event"), measured_boot(load_options, initrd))

    def test_on_32bit_firmware_the_tpm_measures_the_options_and_the_files(self):
        initrd, options = noise(300_000), "initrd=file efi=debug"
        report = self.boot(self.with_loader("uefi32", options, file=initrd).add_tpm())
        self.assertEqual(report["firmware"], "EL32")
        self.assertIn("EFI stub: Loaded initrd from command line option\n"
                      "EFI stub: Measured initrd data into PCR 9\n", report.before)
        self.assert_has(report.fields("initrd"), **summary(initrd))
        self.assertEqual(report.all("pcr 9 event"),
                         measured_boot(options.encode("utf-16-le"), initrd))

    def test_two_files_are_joined(self):
        first, second = noise(2 * MIB + 1), noise(5000, seed=2)
        machine = self.with_shell(r"initrd=\first initrd=/folder/second",
                                  **{"first": first, "folder/second": second})
        self.assert_has(self.boot(machine).fields("initrd"), **summary(first + second))

    def test_a_missing_file_returns_to_the_firmware(self):
        self.with_shell("initrd=absent").start().wait_for(
            "EFI stub: ERROR: Failed to open file: absent\n"
            "EFI stub: ERROR: Failed to load initrd: 0x800000000000000e\n"
            "EFI stub: ERROR: efi_stub_entry() failed!\n"
            "status 0xE.")


class SecureBoot(FirmwareTest):
    def start(self, change_a_byte):
        machine = self.machine("secure")
        test_key = "/usr/share/ovmf/PkKek-1-snakeoil"
        key, signed = machine.folder / "key", machine.folder / "signed"
        subprocess.run(["openssl", "pkey", "-in", f"{test_key}.key", "-passin", "pass:snakeoil",
                        "-out", key], check=True)
        subprocess.run([SIGN_IMAGE, key, f"{test_key}.pem",
                        BUILD_DIR / "boot/image/bootimage.unsigned", signed], check=True)
        image = bytearray(signed.read_bytes())
        image[len(image) // 2] ^= change_a_byte
        return machine.add_volume({DEFAULT_LOADER_PATH["uefi64"]: image}).start()

    def test_a_signed_image_boots(self):
        self.assertEqual(self.arrived(self.start(False).report()).number("secure boot"), 3)

    def test_a_changed_image_is_refused(self):
        self.start(True).wait_for("Access Denied")


class Devices(FirmwareTest):
    def check_devices(self, firmware):
        # A ROM with one image, for a processor that the firmware does not have.
        rom = bytearray(noise(8 * 512))
        struct.pack_into("<HB21xH", rom, 0, 0xaa55, 8, 0x20)
        struct.pack_into("<4sHH2xHB3xH2xBB", rom, 0x20, b"PCIR", 0x8086, 0x100e, 24, 0, 8, 1, 0x80)

        machine = self.with_loader(firmware, "video=efifb:800x600 efi=disable_early_pci_dma")
        report = self.boot(machine.add(
            "-device", "virtio-rng-pci", "-device", "pci-bridge,id=bridge,chassis_nr=1,addr=9",
            "-device", f"e1000,romfile={machine.file('rom', rom)}",
            "-device", "virtio-scsi-pci,bus=bridge,addr=2"))
        self.assert_has(report.fields("seed table"), size=32)
        self.assert_has(report.fields("frame buffer"), width=800, height=600, depth=32, line=3200)
        self.assertIn({"vendor": 0x8086, "device": 0x100e, **summary(rom)},
                      report.all_fields("option rom"))
        self.assertEqual(report["pci bridge"], "slot 9 master off")

    def test_on_64bit_firmware(self):
        self.check_devices("uefi64")

    def test_on_32bit_firmware(self):
        self.check_devices("uefi32")

    def test_a_bridge_is_otherwise_left_alone(self):
        report = self.boot(self.machine("uefi64").load().add(
            "-device", "pci-bridge,id=bridge,chassis_nr=1,addr=9",
            "-device", "virtio-scsi-pci,bus=bridge,addr=2"))
        self.assertEqual(report["pci bridge"], "slot 9 master on")

    def test_a_key_ends_the_list_of_modes(self):
        machine = self.machine("uefi32").load("video=efifb:list").start()
        machine.wait_for("Press any key to continue (or wait 10 seconds)\n")
        machine.press("spc")
        report = self.arrived(machine.report())
        self.assertIn("Mode   0 * : Resolution 1280x800-bgr\n", report.before)
        self.assertNotIn("ERROR", report.before)


if __name__ == "__main__":
    boots.main()
