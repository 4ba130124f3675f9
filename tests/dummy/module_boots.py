"""The image boots the stand-in kernel, which loads the delivered module from the initrd."""

from boots import BootTest, main
from emulator import BUILD_DIR

MODULE = (BUILD_DIR / "out/dummy").read_bytes()


class Module(BootTest):
    def boot_with(self, command_line, module=MODULE, firmware="bios"):
        report = self.boot(self.machine(firmware).load(command_line, initrd=module))
        self.assertEqual(report.fields("left behind"), {"devices": 0, "blocks": 0})
        return report

    def assert_devices_count(self, report, names):
        self.assertEqual((report["module loaded"], report["module unloaded"]), ("dummy", "dummy"))
        self.assertEqual([device["name"] for device in report.all_fields("device")], names)
        addresses = {line.split()[3] for line in report.all("device")}
        self.assertEqual(len(addresses), len(names))

        sent, counters = [], []
        for number, name in enumerate(names, start=1):
            packets = 100 * number
            totals = {"name": name, "packets": packets, "bytes": sum(range(60, 60 + packets))}
            sent.append(totals | {"stamped": packets // 10, "released": packets})
            counters.append(totals | {"received": 0})
        self.assertEqual(report.all_fields("sent"), sent)
        self.assertEqual(report.all_fields("counters"), counters)

    def test_three_devices_on_each_firmware(self):
        for firmware in "bios", "uefi64", "uefi32":
            with self.subTest(firmware):
                report = self.boot_with("dummy.numdummies=3", firmware=firmware)
                self.assert_devices_count(report, ["dummy0", "dummy1", "dummy2"])

    def test_one_device_by_default(self):
        self.assert_devices_count(self.boot_with(""), ["dummy0"])

    def test_the_kernel_goes_on_after_a_refusal(self):
        for command_line, module, refusal in [
            ("", MODULE.replace(b"vermagic=7", b"vermagic=6"), 'wrong version magic: "6.1.8-'),
            ("", MODULE.replace(b"consume_skb", b"consume_all"), 'unknown symbol: "consume_all"'),
            ("", MODULE[:len(MODULE) // 2], "truncated file"),
            ("dummy.numdummies=3x", MODULE, 'malformed parameter: "dummy.numdummies=3x"'),
            ("dummy.numdummies=2147483647", MODULE, "its entry failed: error -12"),
        ]:
            with self.subTest(refusal):
                report = self.boot_with(command_line, module)
                self.assertIn(refusal, report["module refused"])
                self.assertEqual(report.all("module loaded"), [])


if __name__ == "__main__":
    main()
