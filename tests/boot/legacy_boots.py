"""The legacy road on a real BIOS, through each of its three entries."""

import struct

import boots
from boots import PHYSICAL_LINK_ADDRESS, TEST_FILES, VIRTUAL_LINK_ADDRESS, noise, summary
from debugger import Debugger
from emulator import BUILD_DIR, GIB, IMAGE, MIB
from guest_platform import stub_instructions
from image_file import ImageFile, symbols
from prepared_boot import PreparedBoot

SERIAL = "earlyprintk=ttyS0,115200 "
LARGE_IMAGE = TEST_FILES / "large_image.efi"
RANDOMISED = 1 << 1


class LegacyTest(boots.BootTest):
    def arrived(self, report):
        super().arrived(report)
        self.assertEqual(report["firmware"], "none")
        self.assertEqual(report["idt"], "base 0x0 limit 0x0")
        self.assert_has(report.fields("registers"), flags=2, cs=0x10, ds=0, ss=0)

        start, size = report.number("physical address"), report.number("size")
        for needed in (report.fields("registers")["stack"], report.fields("gdt")["base"],
                       report.fields("control registers")["cr3"]):
            self.assertNotIn(needed, range(start, start + size))
        return report


class Setup(LegacyTest):
    def test_the_record_is_filled_from_the_bios(self):
        initrd, disk = noise(100_000), bytearray(4 * MIB)
        struct.pack_into("<I66xH", disk, 0x1b8, 0x1234abcd, 0xaa55)
        machine = self.machine().load(SERIAL + "mem_encrypt=on", initrd=initrd)
        report = self.boot(machine.add("-drive", f"format=raw,file={machine.file('disk', disk)}"))

        self.assertIn("Probing EDD (edd=off to disable)... ok\n", report.before)
        self.assertEqual(report["command line"], SERIAL + "mem_encrypt=on")
        self.assert_has(report.fields("record"), extended=0xff)
        self.assert_has(report.fields("initrd"), **summary(initrd))
        self.assertIn({"start": 0, "size": 0x9fc00, "type": 1}, report.all_fields("memory"))
        self.assertGreater(report.number("high memory kib"), 500 * 1024)
        self.assert_has(report.fields("disk"), drive=0x80, sectors=8192, of=512)
        self.assertEqual(report["mbr signature"], "0x1234abcd")
        self.assert_has(report.fields("rsdp"), signature="ok")
        self.assert_has(report.fields("screen"), kind=1, mode=3, columns=80, rows=25)

    def open_menu(self):
        ask = 0xfffd
        image = ImageFile(IMAGE)
        image["video_mode_request"] = ask
        machine = self.machine().load(SERIAL, image.bytes).start()
        machine.wait_for("Press <ENTER> to see video modes available")
        # Keys that come before the setup has emptied the keyboard's buffer are lost.
        machine.wait_until(lambda: machine.press("x") or "\a" in machine.console, "the bell")
        machine.press("ret")
        machine.wait_for("Enter a video mode")
        return machine

    def test_the_menu_leads_to_a_text_mode(self):
        machine = self.open_menu()
        self.assertIn("1 F01   80x50      VGA", machine.console)
        machine.press("9", "backspace", "1", "ret")
        self.assert_has(self.arrived(machine.report()).fields("screen"), columns=80, rows=50)

    def test_the_menu_leads_to_a_vesa_mode_after_a_scan(self):
        machine = self.open_menu()
        machine.press(*"scan", "ret")
        machine.wait_for("Enter a video mode", count=2)
        self.assertIn("317 1024x768x16  VESA", machine.console)
        machine.press(*"317", "ret")
        report = self.arrived(machine.report())
        self.assert_has(report.fields("screen"), kind=0x23, request=0x317)
        self.assert_has(report.fields("frame buffer"), width=1024, height=768, depth=16, line=2048)

    def test_a_loader_without_a_stack_and_with_its_own_switch_hook(self):
        # The emulator puts the setup at 0x10000 and enters it with ss = ds, so the test changes
        # that at the entry. The hook writes to the serial port and turns interrupts off itself.
        setup, entry, hook, hook_field = 0x10000, 0x10200, 0x7000, 0x208
        send = b"\xba\xf8\x03" + b"".join(b"\xb0" + bytes([c]) + b"\xee" for c in b"hook\r\n")
        no_nmi = b"\xb0\x80\xe6\x70"
        machine = self.machine().load(SERIAL)
        debugger = Debugger(machine)
        debugger.run_to(entry)
        self.assertEqual(debugger.read(setup + 0x202, 4), b"HdrS")
        debugger.write(hook, b"\xfa" + no_nmi + send + b"\xcb")  # cli ... retf
        debugger.write(setup + hook_field, struct.pack("<HH", hook, 0))
        self.assertEqual(debugger["ss"], debugger["ds"])
        debugger["ss"], debugger["rsp"] = 0x3000, 0x800
        self.assertEqual(debugger["ss"], 0x3000)
        debugger.detach()
        report = self.arrived(machine.report())
        self.assertEqual(report.before.count("hook\n"), 1)

    def test_a_processor_without_long_mode_is_told_so(self):
        machine = self.machine(cpu="pentium3").load().start()
        machine.wait_until(lambda: "Unable to boot" in machine.screen(), "the message")
        self.assertIn("This kernel requires an x86-64 CPU, but only detected an i686 CPU.\n"
                      "Unable to boot - please use a kernel appropriate for your CPU.\n",
                      machine.screen())


class PreparedRecord(LegacyTest):
    def prepare(self, command_line="", load_address=0x1234000, memory=160 * MIB, cpu="max",
                **options):
        """Without a command line (None) there is no early console either."""
        machine = self.machine(memory=memory, cpu=cpu)
        command_line = None if command_line is None else SERIAL + command_line
        return PreparedBoot(machine, command_line, load_address, **options)

    def check_marked_record_with_nodes(self, enter):
        prepared = self.prepare()
        stale_ranges = (slice(0x70, 0x78), slice(0xc0, 0x13c), slice(0x140, 0x1c0), slice(0x1ef, 0x1f0))
        for stale in stale_ranges:
            prepared.record.bytes[stale] = b"\xee" * (stale.stop - stale.start)
        # Between them the nodes leave the kernel one place.
        footprint = 8 * MIB
        kept = struct.pack("<IIQQ", 0x77, 0, 80 * MIB, 16 * MIB)
        payload = noise(24 * MIB - 16)
        prepared.add_node(10 * MIB - 8, 0x80000000, kept)
        prepared.add_node(96 * MIB + footprint, 0x77, payload)

        report = self.boot(enter(prepared))
        self.assertEqual(report.number("physical address"), 96 * MIB)
        self.assertEqual(report.all_fields("node"), [{"type": 0x77, **summary(payload)},
                                                     {"type": 0x80000000, **summary(kept)}])
        self.assert_has(report.fields("record"), address=prepared.record_address, marker=0)
        self.assert_has(report.fields("rsdp"), signature="ok")
        self.assertEqual(report.all("edid") + report.all("initrd"), [])

    def test_the_32bit_entry(self):
        self.check_marked_record_with_nodes(PreparedBoot.enter32)

    def test_the_64bit_entry(self):
        self.check_marked_record_with_nodes(PreparedBoot.enter64)

    def test_everything_may_lie_above_4_gib(self):
        for loader_levels, option, levels in [(4, "", 5), (5, " no5lvl", 4)]:
            with self.subTest(loader_levels=loader_levels):
                prepared = self.prepare("nokaslr" + option, 5 * GIB + 0x3000, memory=6 * GIB,
                                        record_address=6 * GIB)
                payload = noise(64)
                prepared.add_node(6 * GIB + 64 * MIB, 0x77, payload)
                report = self.boot(prepared.enter64(loader_levels))
                self.assertEqual(report.number("physical address"), 5 * GIB + 2 * MIB)
                self.assertEqual(report.number("paging levels"), levels)
                self.assertEqual(report.all_fields("node"), [{"type": 0x77, **summary(payload)}])

    def test_the_paging_levels_follow_the_processor_and_the_option(self):
        # The loader's tables do not map themselves. No command line counts as "no5lvl".
        for cpu, loader_levels, option, levels in [
                ("max", 4, "", 5), ("max", 5, "", 5), ("max", 5, "no5lvl", 4),
                ("max", 5, None, 4), ("max", 4, "no5lvl", 4), ("max,la57=off", 4, "", 4)]:
            with self.subTest(cpu=cpu, loader_levels=loader_levels, option=option):
                report = self.boot(self.prepare(option, cpu=cpu).enter64(loader_levels))
                self.assertEqual(report.number("paging levels"), levels)

    def test_the_16bit_setup_and_the_32bit_entry_run_on_4_levels_alone(self):
        without_5_levels = "max,la57=off"
        for name, machine in [
                ("16-bit setup", lambda: self.machine(cpu=without_5_levels).load(SERIAL)),
                ("32-bit entry", lambda: self.prepare(cpu=without_5_levels).enter32())]:
            with self.subTest(name):
                self.assertEqual(self.boot(machine()).number("paging levels"), 4)

    def test_the_32bit_entry_halts_silently_without_what_the_kernel_needs(self):
        for cpu in ("max,sse2=off", "max,lm=off", "max,pae=off"):
            with self.subTest(cpu):
                prepared = self.prepare(cpu=cpu)
                machine = prepared.enter32()
                debugger = Debugger(machine)
                debugger.run_to(prepared.load_address)
                debugger.detach()
                machine.wait_for_halt()
                self.assertEqual(machine.console, "")

    def test_the_32bit_entry_can_be_entered_with_interrupts_enabled(self):
        self.boot(self.prepare().enter32(interrupts=True))

    def test_the_32bit_entry_gives_an_intel_processor_its_no_execute_bit_back(self):
        no_execute_disabled = 1 << 34
        for cpu, fixed in [("max,vendor=GenuineIntel,family=6,model=13", True),
                           ("max,vendor=GenuineIntel,family=6,model=12", False),
                           ("max,vendor=AuthenticAMD,family=6,model=13", False)]:
            with self.subTest(cpu):
                prepared = self.prepare(cpu=cpu)
                debugger = Debugger(prepared.enter32(misc_enable=no_execute_disabled))
                write = next(each for each in stub_instructions()
                             if (each.routine, each.mnemonic) == ("restore_no_execute", "wrmsr"))
                debugger.break_at(prepared.load_address + write.offset)
                if fixed:
                    self.assertTrue(debugger.resume())
                    self.assertEqual((debugger["rcx"], debugger["rdx"] & 1 << 2), (0x1a0, 0))
                    debugger.clear_break(prepared.load_address + write.offset)
                self.assertFalse(debugger.resume(), "the MSR was written")

    def test_nmis_during_unpacking_are_counted_and_survived(self):
        # With the RSDP given, the report is the first to touch the page that holds the screen.
        prepared = self.prepare()
        columns, rows, rsdp = 0x07, 0x0e, 0x70
        prepared.record.bytes[columns], prepared.record.bytes[rows] = 80, 25
        struct.pack_into("<Q", prepared.record.bytes, rsdp, prepared.place(12 * MIB, bytes(36)))
        machine = prepared.enter64()
        stub = symbols(BUILD_DIR / "boot/image/bootimage.elf")
        debugger = Debugger(machine)
        for routine in ("payload_unpack", "ZSTD_decompressDCtx"):
            debugger.run_to(prepared.area_end - stub["image_end"] + stub[routine])
            machine.monitor("nmi")
        debugger.detach()
        self.assertIn("Spurious early NMIs ignored: 2\n", self.arrived(machine.report()).before)


class Placement(LegacyTest):
    def place(self, options, memory=512 * MIB, **files):
        report = self.boot(self.machine(memory=memory).load(SERIAL + options, **files))
        return report.number("physical address"), report

    def test_the_addresses_differ_between_boots(self):
        self.assert_random(lambda: self.place("")[1])

    def test_nokaslr_keeps_the_link_addresses(self):
        address, report = self.place("nokaslr")
        self.assertEqual((address, report.number("virtual address")),
                         (PHYSICAL_LINK_ADDRESS, VIRTUAL_LINK_ADDRESS))
        self.assertIn("\n\nKASLR disabled: 'nokaslr' on cmdline.\n\n", report.before)
        self.assertFalse(report.fields("record")["flags"] & RANDOMISED)

    def test_mem_and_memmap_leave_one_slot(self):
        address, report = self.place("memmap=184M$16M mem=208M")
        self.assertEqual(address, 200 * MIB)
        self.assertTrue(report.fields("record")["flags"] & RANDOMISED)

    def test_the_initrd_is_kept_clear(self):
        initrd = noise(88 * MIB)
        address, report = self.place("", memory=128 * MIB, initrd=initrd)
        self.assert_has(report.fields("initrd"), **summary(initrd))
        self.assertLess(address, report.fields("initrd")["address"])
        self.assertNotIn("KASLR disabled", report.before)

    def test_the_kernel_runs_above_4_gib(self):
        address, _ = self.place("memmap=3G$16M", memory=6 * GIB)
        self.assertGreaterEqual(address, 4 * GIB)

    def check_large_kernel(self, options):
        _, report = self.place(options, image=LARGE_IMAGE)
        self.assertEqual(report.fields("ballast"), summary((TEST_FILES / "ballast.bin").read_bytes()))

    def test_an_incompressible_kernel_arrives_at_a_random_place(self):
        self.check_large_kernel("")

    def test_an_incompressible_kernel_arrives_in_its_unpacking_area(self):
        self.check_large_kernel("nokaslr")

    def test_a_damaged_payload_halts_with_its_message(self):
        machine = self.machine().load(SERIAL, boots.damaged_image()).start()
        message = "\n\nZSTD-compressed data is corrupt\n\n -- System halted"
        machine.wait_for(message)
        machine.wait_for_halt()
        self.assertIn(message, machine.screen())


if __name__ == "__main__":
    boots.main()
