"""The delivered module file, as binutils and openssl see it."""

import os
import pathlib
import re
import struct
import subprocess
import tempfile
import unittest

MODULE = pathlib.Path(os.environ["BUILD_DIR"]) / "out/dummy"
RELEASE = "7.1.8-200.qz44.x86_64"
MARKER = b"~Module signature appended~\n"


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class ModuleFile(unittest.TestCase):
    def setUp(self):
        self.directory = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))

    def section(self, name):
        content = self.directory / "section"
        output("objcopy", "--dump-section", f"{name}={content}", MODULE, self.directory / "copy")
        return content.read_bytes()

    def verifies(self, content, signature):
        (self.directory / "content").write_bytes(content)
        command = ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-noverify",
                   "-certfile", os.environ["SIGNING_CERT"], "-content", self.directory / "content"]
        return subprocess.run(command, input=signature, capture_output=True).returncode == 0

    def test_the_signature_covers_the_object(self):
        file = MODULE.read_bytes()
        self.assertTrue(file.endswith(MARKER))
        record_start = len(file) - len(MARKER) - 12
        fields, length = struct.unpack_from(">8sI", file, record_start)
        self.assertEqual(fields, bytes([0, 0, 2, 0, 0, 0, 0, 0]))

        content, signature = file[:record_start - length], file[record_start - length:record_start]
        self.assertTrue(self.verifies(content, signature))
        for position in 0, len(content) // 2, len(content) - 1:
            changed = bytearray(content)
            changed[position] ^= 1
            self.assertFalse(self.verifies(changed, signature), position)

    def test_the_information_block(self):
        self.assertEqual(self.section(".quarn.info").decode().split("\0"), [
            "alias=rtnl-link-dummy",
            "description=Dummy netdevice driver which discards all packets sent to it",
            "license=GPL",
            "parm=numdummies:Number of dummy pseudo devices",
            "parmtype=numdummies:int",
            "depends=",
            "intree=Y",
            "name=dummy",
            "retpoline=Y",
            f"vermagic={RELEASE} SMP preempt mod_unload ",
            ""])

    def test_the_build_notes(self):
        self.assertEqual(
            self.section(".note.quarn"),
            struct.pack("<III8sI", 6, 4, 0x101, b"Quarn", 0) +
            struct.pack("<III8s24s", 6, len(RELEASE) + 1, 0x100, b"Quarn", RELEASE.encode()))

    def test_the_symbols(self):
        symbols = [line.split() for line in output("nm", "--portability", MODULE).splitlines()]
        self.assertCountEqual([name for name, kind, *_ in symbols if kind == "U"], """
            alloc_netdev_mqs cond_resched consume_skb dev_addr_mod dev_lstats_read eth_mac_addr
            eth_validate_addr ether_setup ethtool_op_get_ts_info free_netdev get_random_bytes
            netif_carrier_off netif_carrier_on param_ops_int register_netdevice rtnl_link_register
            rtnl_link_unregister rtnl_lock rtnl_unlock skb_clone_tx_timestamp skb_tstamp_tx
            """.split())
        code = {name: place for name, kind, *place in symbols if kind == "T"}
        self.assertEqual(code["init_module"], code["dummy_init_module"])
        self.assertEqual(code["cleanup_module"], code["dummy_cleanup_module"])

    def test_the_code_has_no_atomic_operation_and_no_indirect_branch(self):
        code = output("objdump", "--disassemble", "--no-show-raw-insn", MODULE)
        self.assertIn("dummy_xmit", code)
        self.assertEqual(re.findall(r"\t(?:lock|xchg .*\(|.fence).*", code), [])
        # The information block claims "retpoline=Y", which holds while there is nothing to guard.
        self.assertEqual(re.findall(r"(?:call|jmp)q? +\*.*", code), [])


if __name__ == "__main__":
    unittest.main()
