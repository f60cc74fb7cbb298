#!/usr/bin/env python3
"""Boots an emulated PC and runs the port checks in it.

The guest is a Debian kernel with its own parport, parport_pc and ppdev
modules, a busybox initramfs and the project's programs with the libraries
they load. QEMU gives it isa-parallel ports at 0x378 and 0x278 and, since
its parallel port cannot sit at 0x3BC, an isa-debugcon there that writes
every byte to a host file. The guest's /init runs the checks and reports each
on the serial console; this script reads that, compares the stand-in's file
with the bytes the guest wrote to 0x3BC and prints the measured ratios.

Exit status: 0 when every check passed, 1 when any failed or the guest did
not finish in time, 77 (a skip) when QEMU cannot run here at all.

The kernel and the busybox part of the initramfs are prepared once and kept
in the --cache folder; each run builds the rest afresh and removes its own
scratch folder.
"""

import argparse
import lzma
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
from pathlib import Path

SKIP = 77
QEMU = "qemu-system-x86_64"
GUEST_TIMEOUT_S = 300  # about 25 s on a busy two-core machine
MODULES = ("parport", "parport_pc", "ppdev")
MARKER = b"\nvelmora-stand-in\n"  # what emulated_pc_peek --mark writes to 0x3BC
GUEST_ROOT = "/velmora"
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

EXPECTED_CHECKS = {
    "lp-user": ["ordinary-user-in-lp", "nodes-root-lp-0660", "parport0-is-0x278", "read-back",
                "direct-io-only-where-no-ppdev", "session-bytes", "no-cross-talk",
                "bits-3-7-clear", "0x3BC-refused-clearly", "kept-after-exit"],
    "root-ppdev": ["read-back", "held-through-ppdev", "no-lookup-after-first-write",
                   "direct-io-only-where-no-ppdev", "session-bytes", "no-cross-talk",
                   "bits-3-7-clear", "kept-after-exit"],
    "busy": ["port-found", "read-back", "other-program-holds-0x378", "fails-at-once-saying-busy",
             "other-port-unaffected", "no-queued-claim", "next-write-works"],
    "measure-ppdev": ["writes-succeed"],
    "root-direct": ["read-back", "direct-io-on-each-address-only", "session-bytes",
                    "no-cross-talk", "bits-3-7-clear", "kept-after-exit"],
    "measure-direct": ["writes-succeed"],
}
EXPECTED_EXITS = ["mark", "lp-user", "lp-user-kept", "root-ppdev", "root-ppdev-kept", "busy",
                  "measure-ppdev", "root-direct", "root-direct-kept", "measure-direct"]


def say(text):
    print(f"emulated_pc: {text}", flush=True)


def skip(reason):
    print(f"SKIP: emulated_pc: {reason}; the port library was NOT checked on an emulated PC",
          flush=True)
    sys.exit(SKIP)


def fail(reason):
    print(f"FAIL: emulated_pc: {reason}", flush=True)
    sys.exit(1)


# ---------------------------------------------------------------------------
# The kernel and its modules, from Debian's package, unpacked without
# installing anything.

def run(args, **kwargs):
    return subprocess.run(args, check=False, text=True, capture_output=True, **kwargs)


def kernel_package():
    """The package that linux-image-amd64 depends on: linux-image-6.1.0-N-amd64."""
    for attempt in range(2):
        shown = run(["apt-cache", "show", "--no-all-versions", "linux-image-amd64"])
        match = re.search(r"^Depends:.*?\b(linux-image-[0-9][^\s,()]*)", shown.stdout, re.M)
        if match:
            return match.group(1)
        if attempt == 0 and os.geteuid() == 0:
            say("no package lists for linux-image-amd64; running apt-get update")
            run(["apt-get", "update", "-q"])
    fail("apt-cache knows no linux-image-amd64 (run apt-get update as root)")


def unpack_kernel(deb, into):
    """Takes vmlinuz and the three modules out of the package's data."""
    wanted = {f"{m}.ko": m for m in MODULES}
    found = {}
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", str(deb)], stdout=subprocess.PIPE) as p:
        with tarfile.open(fileobj=p.stdout, mode="r|") as tar:
            for member in tar:
                name = Path(member.name).name
                if not member.isfile():
                    continue
                if name.startswith("vmlinuz-") and "/boot/" in member.name:
                    found["vmlinuz"] = tar.extractfile(member).read()
                    continue
                base = re.sub(r"\.(xz|zst|gz)$", "", name)
                if base in wanted and "/kernel/drivers/" in member.name:
                    data = tar.extractfile(member).read()
                    found[wanted[base]] = decompress(name, data)
    missing = [n for n in ("vmlinuz",) + MODULES if n not in found]
    if missing:
        fail(f"{deb.name} lacks {', '.join(missing)}")
    (into / "vmlinuz").write_bytes(found["vmlinuz"])
    for module in MODULES:
        (into / f"{module}.ko").write_bytes(found[module])


def decompress(name, data):
    if name.endswith(".xz"):
        return lzma.decompress(data)
    if name.endswith(".gz"):
        import gzip
        return gzip.decompress(data)
    if name.endswith(".zst"):
        out = subprocess.run(["zstd", "-dc"], input=data, capture_output=True, check=True)
        return out.stdout
    return data


def prepare_kernel(cache):
    kernel = cache / "kernel"
    if (kernel / "vmlinuz").exists() and all((kernel / f"{m}.ko").exists() for m in MODULES):
        return kernel
    package = kernel_package()
    say(f"preparing the guest kernel from {package} (a download of about 70 MB, once)")
    scratch = Path(tempfile.mkdtemp(prefix="kernel-", dir=cache))
    try:
        got = run(["apt-get", "download", package], cwd=scratch)
        debs = list(scratch.glob("*.deb"))
        if got.returncode != 0 or not debs:
            fail(f"apt-get download {package} failed: {got.stderr.strip()}")
        unpacked = scratch / "kernel"
        unpacked.mkdir()
        unpack_kernel(debs[0], unpacked)
        (unpacked / "package").write_text(package + "\n")
        shutil.rmtree(kernel, ignore_errors=True)
        unpacked.rename(kernel)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return kernel


# ---------------------------------------------------------------------------
# The initramfs: newc cpio archives, written here so that owners, modes and
# device nodes need no privileges. The kernel unpacks concatenated archives
# in order, so the cached busybox part and the fresh project part simply
# follow one another.

class Cpio:
    def __init__(self):
        self.data = bytearray()
        self.inode = 1000
        self.seen = set()

    def _entry(self, name, mode, body=b"", rdev=(0, 0), nlink=1):
        name = name.lstrip("/")
        self.inode += 1
        fields = [self.inode, mode, 0, 0, nlink, 0, len(body), 0, 0, rdev[0], rdev[1],
                  len(name) + 1, 0]
        self.data += b"070701" + b"".join(b"%08X" % f for f in fields)
        self.data += name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, path):
        parts = Path(path).parts[1:] if Path(path).is_absolute() else Path(path).parts
        for i in range(1, len(parts) + 1):
            sub = "/".join(parts[:i])
            if sub not in self.seen:
                self.seen.add(sub)
                self._entry(sub, stat.S_IFDIR | 0o755, nlink=2)

    def file(self, path, body, mode=0o755):
        self.directory(str(Path(path).parent))
        self._entry(path, stat.S_IFREG | mode, body)

    def node(self, path, major, minor):
        self.directory(str(Path(path).parent))
        self._entry(path, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        self.data += b"\0" * (-len(self.data) % 512)
        return bytes(self.data)


def busybox():
    path = shutil.which("busybox") or "/bin/busybox"
    described = run(["file", "-L", path]).stdout if shutil.which("file") else ""
    if not Path(path).exists():
        fail("busybox is missing (Debian package busybox-static)")
    if described and "statically linked" not in described:
        fail(f"{path} is not statically linked (Debian package busybox-static)")
    return Path(path)


def prepare_base(cache, kernel):
    """Busybox, the modules, the accounts: the part that does not change."""
    box = busybox()
    stamp = f"{(kernel / 'package').read_text().strip()} {box} {box.stat().st_size}\n"
    base = cache / "base.cpio"
    stamp_file = cache / "base.stamp"
    if base.exists() and stamp_file.exists() and stamp_file.read_text() == stamp:
        return base
    cpio = Cpio()
    for d in ("/dev", "/proc", "/sys", "/tmp", "/root", "/bin", "/sbin", "/usr/bin", "/usr/sbin"):
        cpio.directory(d)
    cpio.node("/dev/console", 5, 1)
    cpio.file("/bin/busybox", box.read_bytes())
    for module in MODULES:
        cpio.file(f"/modules/{module}.ko", (kernel / f"{module}.ko").read_bytes(), 0o644)
    # An ordinary user whose only way to the ports is the group lp.
    cpio.file("/etc/passwd", b"root:x:0:0:root:/root:/bin/sh\n"
              b"velmora:x:1000:100:velmora:/tmp:/bin/sh\n", 0o644)
    cpio.file("/etc/group", b"root:x:0:\nlp:x:7:velmora\nusers:x:100:\n", 0o644)
    cpio.file("/etc/shells", b"/bin/sh\n", 0o644)
    base.write_bytes(cpio.finish())
    stamp_file.write_text(stamp)
    return base


def shared_libraries(binary):
    """What the loader maps for `binary`, as ldd lists it."""
    listed = run(["ldd", str(binary)])
    if listed.returncode != 0:
        fail(f"ldd {binary}: {listed.stderr.strip() or listed.stdout.strip()}")
    paths = []
    for line in listed.stdout.splitlines():
        match = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if match:
            paths.append(match.group(1))
        elif "not found" in line:
            fail(f"ldd {binary}: {line.strip()}")
    return paths


def guest_path(build_root, path):
    return f"{GUEST_ROOT}/{Path(path).resolve().relative_to(build_root)}"


def project_cpio(args, build_root):
    """The programs, the port library, their libraries, /init and settings."""
    cpio = Cpio()
    libraries = set()
    for program in args.program + [args.library]:
        body = Path(program).read_bytes()
        # The root helper reads the registers for a check run as a user.
        mode = 0o4755 if Path(program).name == "emulated_pc_peek" else 0o755
        cpio.file(guest_path(build_root, program), body, mode)
        libraries.update(shared_libraries(program))
    for library in sorted(libraries):
        cpio.file(library, Path(library).resolve().read_bytes())
    cpio.file("/init", Path(args.init).read_bytes())

    bin_dir = str(Path(guest_path(build_root, args.program[0])).parent)
    env = [f"BIN={bin_dir}"]
    if any("libasan" in Path(library).name for library in libraries):
        # AddressSanitizer's dlopen makes its own runtime the caller, whose
        # run path is not the program's: the loader path has to name the
        # program's library folder.
        library_dir = str(Path(guest_path(build_root, args.library)).parent)
        say(f"sanitizer build: LD_LIBRARY_PATH={library_dir} in the guest, since ASan's dlopen "
            "does not search the program's RUNPATH")
        env.append(f"export LD_LIBRARY_PATH={library_dir}")
    for name in SANITIZER_OPTIONS:
        value = os.environ.get(name)
        if value is None:
            continue
        env.append(f"export {name}='{value}'")
        for suppressions in re.findall(r"suppressions=([^:]+)", value):
            if Path(suppressions).exists():
                cpio.file(suppressions, Path(suppressions).read_bytes(), 0o644)
    cpio.file("/etc/velmora-env", ("\n".join(env) + "\n").encode(), 0o644)
    return cpio.finish()


# ---------------------------------------------------------------------------
# The guest run.

def check_qemu():
    if shutil.which(QEMU) is None:
        skip(f"{QEMU} is not installed (Debian package qemu-system-x86)")
    version = run([QEMU, "-version"])
    if version.returncode != 0:
        skip(f"{QEMU} does not run here: {version.stderr.strip()}")
    accels = run([QEMU, "-accel", "help"])
    if "tcg" not in accels.stdout:
        skip(f"{QEMU} has no software emulation (tcg)")


def boot(kernel, initrd, scratch):
    serial = scratch / "serial.log"
    standin = scratch / "standin.out"
    command = [
        "timeout", "-k", "10", str(GUEST_TIMEOUT_S),
        QEMU, "-accel", "tcg", "-machine", "pc", "-smp", "1", "-m", "512",
        "-nodefaults", "-display", "none", "-monitor", "none", "-no-reboot",
        "-kernel", str(kernel / "vmlinuz"), "-initrd", str(initrd),
        "-append", "console=ttyS0 panic=-1 loglevel=3",
        "-serial", f"file:{serial}",
        "-chardev", f"file,id=lpt1,path={scratch / 'lpt1.out'}",
        "-device", "isa-parallel,chardev=lpt1,index=0,iobase=0x378,irq=7",
        "-chardev", f"file,id=lpt2,path={scratch / 'lpt2.out'}",
        # Not IRQ 5: this machine's ACPI tables make it a level-triggered PCI
        # line, and a port with interrupts enabled then storms the guest.
        "-device", "isa-parallel,chardev=lpt2,index=1,iobase=0x278,irq=3",
        "-chardev", f"file,id=standin,path={standin}",
        "-device", "isa-debugcon,chardev=standin,iobase=0x3bc",
    ]
    started = time.monotonic()
    result = run(command, stdin=subprocess.DEVNULL)
    elapsed = time.monotonic() - started
    log = serial.read_text(errors="replace") if serial.exists() else ""
    stand_in = standin.read_bytes() if standin.exists() else b""
    return result, elapsed, log, stand_in


def evaluate(log, stand_in):
    """Every fault found in the guest's report, and the lines to show."""
    faults = []
    lines = [line.strip("\r") for line in log.splitlines()]
    checks = {}
    for line in lines:
        match = re.match(r"CHECK (PASS|FAIL) (\S+?): (.*)$", line)
        if match:
            checks.setdefault(match.group(2), []).append(match.group(1))
            print(f"  {match.group(1)} {match.group(2)}: {match.group(3)}")
            if match.group(1) == "FAIL":
                faults.append(f"{match.group(2)} failed")
        elif line.startswith("PORT "):
            print(f"  {line}")
    for scenario, names in EXPECTED_CHECKS.items():
        for name in names:
            if f"{scenario}/{name}" not in checks:
                faults.append(f"{scenario}/{name} did not report")
    exits = dict(re.findall(r"^EXIT (\S+) (\d+)$", "\n".join(lines), re.M))
    for what in EXPECTED_EXITS:
        if what not in exits:
            faults.append(f"{what} did not finish")
        elif exits[what] != "0":
            faults.append(f"{what} exited with status {exits[what]}")
    if "VELMORA-DONE" not in lines:
        faults.append("the guest did not reach the end of its checks")

    expected = bytes(int(m, 16) for m in re.findall(r"^STANDIN ([0-9A-F]{2})$",
                                                     "\n".join(lines), re.M))
    at = stand_in.rfind(MARKER)
    received = stand_in[at + len(MARKER):] if at >= 0 else None
    ok = received is not None and received == expected and len(expected) > 0
    shown = received.hex(" ") if received is not None else "no marker"
    print(f"  {'PASS' if ok else 'FAIL'} stand-in/bytes-in-order: 0x3BC's host file received "
          f"[{shown}], the guest wrote [{expected.hex(' ')}]")
    if not ok:
        faults.append("stand-in/bytes-in-order failed")
    return faults


def print_ratios(log):
    for path, raw_name in (("ppdev", "a raw PPWDATA ioctl"), ("direct", "a raw outb")):
        match = re.search(rf"^MEASURE {path} address=(\S+) rounds=(\d+) portout_ns=([\d.]+) "
                          rf"writeoutput_ns=([\d.]+) raw_ns=([\d.]+)", log, re.M)
        if not match:
            say(f"no figures for the {path} path")
            continue
        address, rounds = match.group(1), match.group(2)
        port_out, write_output, raw = (float(match.group(i)) for i in (3, 4, 5))
        say(f"{path} path at {address}, {rounds} writes in the guest: PortOut {port_out:.0f} ns, "
            f"WriteOutput {write_output:.0f} ns, {raw_name} {raw:.0f} ns a write; "
            f"PortOut/raw = {port_out / raw:.2f}, WriteOutput/raw = {write_output / raw:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", required=True, type=Path)
    parser.add_argument("--program", action="append", required=True,
                        help="a guest program; the first is emulated_pc_check")
    parser.add_argument("--library", required=True, help="the real libportio.so")
    parser.add_argument("--init", required=True)
    parser.add_argument("--cache", required=True, type=Path)
    args = parser.parse_args()

    check_qemu()
    build_root = args.build_root.resolve()
    args.cache.mkdir(parents=True, exist_ok=True)
    kernel = prepare_kernel(args.cache)
    base = prepare_base(args.cache, kernel)

    scratch = Path(tempfile.mkdtemp(prefix="run-", dir=args.cache))
    try:
        initrd = scratch / "initrd.cpio"
        initrd.write_bytes(base.read_bytes() + project_cpio(args, build_root))
        say(f"booting {(kernel / 'package').read_text().strip()} under {QEMU} -accel tcg")
        result, elapsed, log, stand_in = boot(kernel, initrd, scratch)
        (args.cache / "last-serial.log").write_text(log)
        say(f"the guest ran {elapsed:.1f} s (qemu status {result.returncode})")
        if result.returncode == 124:
            say(f"the guest did not finish within {GUEST_TIMEOUT_S} s")
        faults = evaluate(log, stand_in)
        print_ratios(log)
        if result.returncode not in (0, 124):
            faults.append(f"qemu failed: {result.stderr.strip()}")
        if faults:
            print("--- serial console of the guest ---")
            print(log)
            print("---")
            fail("; ".join(faults))
        total = sum(len(n) for n in EXPECTED_CHECKS.values()) + 1
        say(f"{total} checks passed on the emulated PC")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
