"""A system without /proc, as a chroot or a minimal container gives: there the loader cannot expand
$ORIGIN, and the C library cannot read a thread's stack from the memory map."""

import ctypes
import os
import pathlib

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def hide_proc():
    """An empty /proc in a mount namespace of its own. Called in a child before it runs a program;
    without root, a user namespace of its own lets it mount."""
    libc = ctypes.CDLL(None, use_errno=True)

    def checked(result):
        if result != 0:
            raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))

    uid, gid = os.geteuid(), os.getegid()
    checked(libc.unshare(CLONE_NEWNS if uid == 0 else CLONE_NEWNS | CLONE_NEWUSER))
    if uid != 0:
        for name, text in [("setgroups", "deny"), ("uid_map", f"0 {uid} 1"),
                           ("gid_map", f"0 {gid} 1")]:
            pathlib.Path("/proc/self", name).write_text(text)
    checked(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None))
    checked(libc.mount(b"none", b"/proc", b"tmpfs", 0, None))
