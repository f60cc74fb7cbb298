"""The emulated PC: QEMU's machine with its parallel ports, one boot of it,
and what the boot left behind (the serial console and the stand-in's file)."""

import shutil
import subprocess
import time
from dataclasses import dataclass

from outcome import Unavailable

QEMU = "qemu-system-x86_64"
GUEST_TIMEOUT_S = 600  # about 30 s, 100 s in the sanitizer build, on a quiet machine

# The isa-parallel ports, in command-line order. The ACPI tables list each as
# a PnP device and parport_pc numbers them in reverse of this order, so
# parport0 is 0xDC00, parport1 0x278 and parport2 0x378: neither address nor
# command-line order. Every IRQ is edge-triggered: this machine's ACPI tables
# make 5, 9, 10 and 11 level-triggered PCI lines, and a port with interrupts
# enabled there storms the guest.
PARALLEL_PORTS = (
    ("lpt1", 0x378, 7),
    ("lpt2", 0x278, 3),
    ("card", 0xDC00, 6),  # where a PCI card's port would be
)
# QEMU's parallel port cannot sit at 0x3BC (it decodes port & 7); a debugcon
# there writes every byte it gets to a host file instead.
STAND_IN = 0x3BC


@dataclass
class Boot:
    status: int
    stderr: str
    seconds: float
    serial: str
    stand_in: bytes

    @property
    def timed_out(self):
        return self.status == 124


def check_qemu():
    if shutil.which(QEMU) is None:
        raise Unavailable(f"{QEMU} is not installed (Debian package qemu-system-x86)")
    version = subprocess.run([QEMU, "-version"], capture_output=True, text=True, check=False)
    if version.returncode != 0:
        raise Unavailable(f"{QEMU} does not run here: {version.stderr.strip()}")
    accels = subprocess.run([QEMU, "-accel", "help"], capture_output=True, text=True, check=False)
    if "tcg" not in accels.stdout:
        raise Unavailable(f"{QEMU} has no software emulation (tcg)")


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
    ]
    for index, (name, iobase, irq) in enumerate(PARALLEL_PORTS):
        command += ["-chardev", f"file,id={name},path={scratch / (name + '.out')}",
                    "-device", f"isa-parallel,chardev={name},index={index},"
                               f"iobase={iobase:#x},irq={irq}"]
    command += ["-chardev", f"file,id=standin,path={standin}",
                "-device", f"isa-debugcon,chardev=standin,iobase={STAND_IN:#x}"]
    started = time.monotonic()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            check=False)
    return Boot(status=result.returncode,
                stderr=result.stderr.strip(),
                seconds=time.monotonic() - started,
                serial=serial.read_text(errors="replace") if serial.exists() else "",
                stand_in=standin.read_bytes() if standin.exists() else b"")
