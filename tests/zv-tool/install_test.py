"""The installed tool finds its library, and the two meet at the versioned symbols."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

BUILD_DIR = pathlib.Path(os.environ["BUILD_DIR"])
INTERFACE = {
    "0.1.0": "silo_new silo_load_from_file silo_to_string silo_export silo_query node_export "
             "builder_new builder_add_locale builder_import_source builder_ensure "
             "builder_node_get_element",
    "0.1.1": "silo_set_profile_flags silo_get_profile_string builder_source_new "
             "builder_source_load_file builder_set_profile_flags",
    "0.1.3": "builder_fixup_new builder_source_add_fixup",
    "0.1.6": "query_new_full",
    "0.3.0": "query_context_set_limit query_context_clear silo_query_with_context",
    "0.3.1": "builder_node_tokenize_text",
}


def run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout


class Install(unittest.TestCase):
    def test_symbols(self):
        expected = {f"zv_{name}@LIBZERV_{version}"
                    for version, names in INTERFACE.items() for name in names.split()}
        defined = run("nm", "--dynamic", "--defined-only", BUILD_DIR / "out/libzerv.so")
        self.assertEqual(set(re.findall(r" [^A] (\S+)", defined.replace("@@", "@"))), expected)
        imported = run("nm", "--dynamic", "--undefined-only", BUILD_DIR / "out/zv-tool")
        self.assertEqual(set(re.findall(r"zv_\S+", imported)), expected)

    def test_the_tool_runs_from_any_prefix(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = pathlib.Path(folder).resolve()
            for part in "platform/libzerv", "tools/zv-tool":
                run(os.environ["CMAKE"], "--install", BUILD_DIR / part, "--prefix", prefix)
            tool = prefix / "bin/zv-tool"
            self.assertIn(f"libzerv.so.0 => {prefix}/", run("ldd", tool))
            (prefix / "a.xml").write_text("<a/>")
            run(tool, "compile", prefix / "a.zerv", prefix / "a.xml")
            self.assertEqual(run(tool, "query", prefix / "a.zerv", "a"), "RESULT: <a/>\n")


if __name__ == "__main__":
    unittest.main()
