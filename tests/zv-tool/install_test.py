"""The tool finds its library, built and installed, and the two meet at the versioned symbols."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from hidden_proc import hide_proc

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


# Nothing that would show the loader the way.
ENVIRONMENT = {name: value for name, value in os.environ.items()
               if not name.startswith(("LD_", "ASAN_"))}


def run(*command, with_proc=True):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, env=ENVIRONMENT,
                          preexec_fn=None if with_proc else hide_proc).stdout


def long_prefix(folder, length):
    """A prefix of `length` bytes below `folder`."""
    left = length - len(str(folder))
    while left > 201:
        folder /= "x" * 100
        left -= 101
    return folder / ("x" * (left - 1))


def install(prefix):
    for part in "platform/libzerv", "tools/zv-tool":
        run(os.environ["CMAKE"], "--install", BUILD_DIR / part, "--prefix", prefix)
    return prefix / "bin/zv-tool"


class Install(unittest.TestCase):
    def test_symbols(self):
        expected = {f"zv_{name}@LIBZERV_{version}"
                    for version, names in INTERFACE.items() for name in names.split()}
        defined = run("nm", "--dynamic", "--defined-only", BUILD_DIR / "out/libzerv.so")
        self.assertEqual(set(re.findall(r" [^A] (\S+)", defined.replace("@@", "@"))), expected)
        imported = run("nm", "--dynamic", "--undefined-only", BUILD_DIR / "out/zv-tool")
        self.assertEqual(set(re.findall(r"zv_\S+", imported)), expected)

    def assert_runs(self, tool, folder, with_proc=True):
        (folder / "a.xml").write_text("<a/>")
        run(tool, "compile", folder / "a.zerv", folder / "a.xml", with_proc=with_proc)
        self.assertEqual(run(tool, "query", folder / "a.zerv", "a", with_proc=with_proc),
                         "RESULT: <a/>\n")

    def test_the_built_tool_runs_without_proc(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            self.assert_runs(BUILD_DIR / "out/zv-tool", folder, with_proc=False)
            # Its silo had a name of its own before it took its place, and that is gone.
            self.assertEqual(sorted(path.name for path in folder.iterdir()), ["a.xml", "a.zerv"])

    def test_the_tool_runs_from_any_prefix_and_without_proc(self):
        # The long one takes far more room than the build's folder, and leaves the loader room
        # for the names that it tries in a folder.
        for name in "quarn", "a b", "a:b", "$ORIGIN", "long":
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                folder = pathlib.Path(folder).resolve()
                prefix = long_prefix(folder, 3900) if name == "long" else folder / name
                tool = install(prefix)
                self.assertIn(f"libzerv.so.0 => {prefix}/", run("ldd", tool))
                self.assert_runs(tool, prefix)
                # The loader would read a colon or a dollar sign in a run path as its own.
                if not re.search("[:$]", str(prefix)):
                    self.assert_runs(tool, prefix, with_proc=False)

    def test_the_run_path_names_no_folder_relative_to_where_the_tool_starts(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder).resolve()
            tool = install(folder / "a:b")
            # Where "a:b/lib" was split in two, "b/lib" would be looked up from here.
            (folder / "b/lib").mkdir(parents=True)
            shutil.copy(folder / "a:b/lib/libzerv.so.0", folder / "b/lib")
            started = subprocess.run([tool, "--help"], cwd=folder, env=ENVIRONMENT,
                                     preexec_fn=hide_proc, capture_output=True, text=True)
            self.assertEqual(started.returncode, 127)
            self.assertIn("libzerv.so.0: cannot open shared object file", started.stderr)

    def test_a_moved_prefix_runs_where_there_is_proc(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder).resolve()
            install(folder / "old")
            shutil.move(folder / "old", folder / "new")
            tool = folder / "new/bin/zv-tool"
            self.assertIn(f"libzerv.so.0 => {folder}/new/", run("ldd", tool))
            self.assert_runs(tool, folder)


if __name__ == "__main__":
    unittest.main()
