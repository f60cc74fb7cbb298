#!/usr/bin/env python3
"""Boots an emulated PC and runs the port checks in it.

The guest is a Debian kernel with its own parport, parport_pc and ppdev
modules, a busybox initramfs and the project's programs with the libraries
they load (guest_kernel, initramfs). QEMU gives it parallel ports at 0x378,
0x278 and 0xDC00 and a write-only stand-in at 0x3BC (qemu_machine). The
guest's /init runs the checks and reports each on the serial console, which
check_reader reads.

Exit status: 0 when every check passed; 1 when any failed or the guest did
not finish in time; 77 (a skip) when QEMU cannot run here, or when the
kernel package cannot be downloaded and CI is not set (in CI that fails).

The kernel and the base of the initramfs are prepared once and kept in the
--cache folder; each run builds the rest afresh and removes its own scratch
folder.
"""

import argparse
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # the harness's parts below stay out of the source folder
import check_reader  # noqa: E402
import guest_kernel  # noqa: E402
import initramfs  # noqa: E402
import qemu_machine  # noqa: E402
from outcome import DownloadFailed, Fault, Unavailable, say  # noqa: E402

SKIP = 77


def in_ci():
    return os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


def run(args):
    qemu_machine.check_qemu()
    build_root = args.build_root.resolve()
    args.cache.mkdir(parents=True, exist_ok=True)
    kernel = guest_kernel.prepare(args.cache)
    base = initramfs.base_part(args.cache, kernel)
    project = initramfs.project_part(args.program, args.library, args.init, build_root,
                                     args.qt_plugin, args.font)

    scratch = Path(tempfile.mkdtemp(prefix="run-", dir=args.cache))
    try:
        initrd = scratch / "initrd.cpio"
        initrd.write_bytes(base + project)
        say(f"booting {guest_kernel.package_name(kernel)} under {qemu_machine.QEMU} -accel tcg")
        boot = qemu_machine.boot(kernel, initrd, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    (args.cache / "last-serial.log").write_text(boot.serial)
    say(f"the guest ran {boot.seconds:.1f} s (qemu status {boot.status})")
    if boot.timed_out:
        say(f"the guest did not finish within {qemu_machine.GUEST_TIMEOUT_S} s")
    faults = check_reader.evaluate(boot.serial, boot.stand_in)
    check_reader.print_ratios(boot.serial)
    if boot.status not in (0, 124):
        faults.append(f"qemu failed: {boot.stderr}")
    if faults:
        print("--- serial console of the guest ---")
        print(boot.serial)
        print("---")
        raise Fault("; ".join(faults))
    say(f"{check_reader.check_count()} checks passed on the emulated PC")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", required=True, type=Path)
    parser.add_argument("--program", action="append", required=True,
                        help="a guest program; the first is emulated_pc_check")
    parser.add_argument("--library", required=True, help="the real libportio.so")
    parser.add_argument("--init", required=True)
    parser.add_argument("--qt-plugin", action="append", default=[],
                        help="a Qt plug-in the programs load, kept at its own path")
    parser.add_argument("--font", help="a font file for the programs that draw")
    parser.add_argument("--cache", required=True, type=Path)
    args = parser.parse_args()
    try:
        run(args)
    except DownloadFailed as reason:
        if in_ci():
            print(f"FAIL: emulated_pc: {reason}; CI is set, so a kernel that cannot be "
                  "downloaded is a failure", flush=True)
            sys.exit(1)
        print(f"SKIP: emulated_pc: {reason}; the port library was NOT checked on an emulated "
              "PC (with CI set this fails)", flush=True)
        sys.exit(SKIP)
    except Unavailable as reason:
        print(f"SKIP: emulated_pc: {reason}; the port library was NOT checked on an emulated PC",
              flush=True)
        sys.exit(SKIP)
    except Fault as reason:
        print(f"FAIL: emulated_pc: {reason}", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
