"""The guest's initramfs: newc cpio archives, written here so that owners,
modes and device nodes need no privileges. The kernel unpacks concatenated
archives in order, so the cached base part (busybox, the modules, the
accounts) and the fresh project part simply follow one another."""

import os
import re
import shutil
import stat
import subprocess
from pathlib import Path

from guest_kernel import MODULES, package_name
from outcome import Fault, say

GUEST_ROOT = "/velmora"
# The folders the guest's /init mounts a file system over: whatever the
# initramfs puts there is hidden once it runs.
MOUNTED_OVER = ("/proc", "/sys", "/dev", "/tmp")
# Where the sanitizers' suppressions files go in the guest, whatever folder
# the host keeps them in (a clone under /tmp has them under /tmp).
GUEST_SUPPRESSIONS = "/etc/velmora-sanitizer"
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
# The root helper reads the registers back for a check run as a user.
SET_USER_ID = {"emulated_pc_peek"}
# The one font of the guest, and fontconfig's settings naming it alone; its
# cache goes where the guest can write.
GUEST_FONTS = "/usr/share/fonts/velmora"
FONTS_CONF = f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{GUEST_FONTS}</dir>
  <cachedir>/tmp/fontconfig</cachedir>
</fontconfig>
"""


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
        hidden = [d for d in MOUNTED_OVER if path == d or path.startswith(d + "/")]
        if hidden:
            raise Fault(f"{path} would be hidden in the guest, which mounts over {hidden[0]}")
        self.directory(str(Path(path).parent))
        self._entry(path, stat.S_IFREG | mode, body)

    def node(self, path, major, minor):
        self.directory(str(Path(path).parent))
        self._entry(path, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        self.data += b"\0" * (-len(self.data) % 512)
        return bytes(self.data)


def run(args):
    return subprocess.run(args, check=False, text=True, capture_output=True)


def busybox():
    path = shutil.which("busybox") or "/bin/busybox"
    described = run(["file", "-L", path]).stdout if shutil.which("file") else ""
    if not Path(path).exists():
        raise Fault("busybox is missing (Debian package busybox-static)")
    if described and "statically linked" not in described:
        raise Fault(f"{path} is not statically linked (Debian package busybox-static)")
    return Path(path)


def base_part(cache, kernel):
    """Busybox, the modules, the accounts: the part that does not change."""
    box = busybox()
    stamp = f"{package_name(kernel)} {box} {box.stat().st_size}\n"
    base = cache / "base.cpio"
    stamp_file = cache / "base.stamp"
    if base.exists() and stamp_file.exists() and stamp_file.read_text() == stamp:
        return base.read_bytes()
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
    data = cpio.finish()
    base.write_bytes(data)
    stamp_file.write_text(stamp)
    return data


def shared_libraries(binary):
    """What the loader maps for `binary`, as ldd lists it."""
    listed = run(["ldd", str(binary)])
    if listed.returncode != 0:
        raise Fault(f"ldd {binary}: {listed.stderr.strip() or listed.stdout.strip()}")
    paths = []
    for line in listed.stdout.splitlines():
        match = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if match:
            paths.append(match.group(1))
        elif "not found" in line:
            raise Fault(f"ldd {binary}: {line.strip()}")
    return paths


def guest_path(build_root, path):
    """The same place under the build root, moved to GUEST_ROOT: the run
    paths relative to $ORIGIN hold in the guest as in the build tree."""
    return f"{GUEST_ROOT}/{Path(path).resolve().relative_to(build_root)}"


def project_part(programs, library, init, build_root, qt_plugins=(), font=None):
    """The programs, the port library, their libraries, /init and settings.
    The first program's folder is BIN in the guest. Qt's plug-ins keep their
    own paths, where Qt looks for them; a font goes where the fontconfig
    settings written here name it."""
    cpio = Cpio()
    libraries = set()
    for program in programs + [library]:
        mode = 0o4755 if Path(program).name in SET_USER_ID else 0o755
        cpio.file(guest_path(build_root, program), Path(program).read_bytes(), mode)
        libraries.update(shared_libraries(program))
    plugin_dirs = []
    for plugin in qt_plugins:
        path = Path(plugin)
        cpio.file(str(path), path.resolve().read_bytes())
        libraries.update(shared_libraries(path))
        plugin_dirs.append(str(path.parent))
    if font is not None:
        cpio.file(f"{GUEST_FONTS}/{Path(font).name}", Path(font).read_bytes(), 0o644)
        cpio.file("/etc/fonts/fonts.conf", FONTS_CONF.encode(), 0o644)
    for needed in sorted(libraries):
        cpio.file(needed, Path(needed).resolve().read_bytes())
    cpio.file("/init", Path(init).read_bytes())

    env = [f"BIN={Path(guest_path(build_root, programs[0])).parent}"]
    if plugin_dirs:
        env.append(f"export QT_QPA_PLATFORM_PLUGIN_PATH={':'.join(sorted(set(plugin_dirs)))}")
    if any("libasan" in Path(needed).name for needed in libraries):
        # AddressSanitizer's dlopen makes its own runtime the caller, whose
        # run path is not the program's: the loader path has to name the
        # program's library folder.
        library_dir = str(Path(guest_path(build_root, library)).parent)
        say(f"sanitizer build: LD_LIBRARY_PATH={library_dir} in the guest, since ASan's dlopen "
            "does not search the program's RUNPATH")
        env.append(f"export LD_LIBRARY_PATH={library_dir}")
    for name in SANITIZER_OPTIONS:
        value = os.environ.get(name)
        if value is None:
            continue

        def in_guest(match, name=name):
            host = Path(match.group(1))
            if not host.exists():
                return match.group(0)
            guest = f"{GUEST_SUPPRESSIONS}/{name.lower()}-{host.name}"
            cpio.file(guest, host.read_bytes(), 0o644)
            return f"suppressions={guest}"

        value = re.sub(r"suppressions=([^:]+)", in_guest, value)
        env.append(f"export {name}='{value}'")
    cpio.file("/etc/velmora-env", ("\n".join(env) + "\n").encode(), 0o644)
    return cpio.finish()
