"""The guest's kernel and its modules, from Debian's package, unpacked without
installing anything and kept in the cache folder."""

import gzip
import lzma
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
from pathlib import Path

from outcome import DownloadFailed, Fault, say

MODULES = ("parport", "parport_pc", "ppdev")


def run(args, **kwargs):
    try:
        return subprocess.run(args, check=False, text=True, capture_output=True, **kwargs)
    except FileNotFoundError as missing:
        # No apt on this machine: as good as a failed download.
        return subprocess.CompletedProcess(args, 127, "", str(missing))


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
    raise DownloadFailed("apt-cache knows no linux-image-amd64 (run apt-get update as root)")


def decompress(name, data):
    if name.endswith(".xz"):
        return lzma.decompress(data)
    if name.endswith(".gz"):
        return gzip.decompress(data)
    if name.endswith(".zst"):
        out = subprocess.run(["zstd", "-dc"], input=data, capture_output=True, check=True)
        return out.stdout
    return data


def unpack(deb, into):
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
        raise Fault(f"{deb.name} lacks {', '.join(missing)}")
    (into / "vmlinuz").write_bytes(found["vmlinuz"])
    for module in MODULES:
        (into / f"{module}.ko").write_bytes(found[module])


def prepare(cache):
    """The folder with vmlinuz, the modules and the package's name, fetched once."""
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
            reason = got.stderr.strip().splitlines()[-1:] or [f"status {got.returncode}"]
            raise DownloadFailed(f"apt-get download {package} failed: {reason[0]}")
        unpacked = scratch / "kernel"
        unpacked.mkdir()
        unpack(debs[0], unpacked)
        (unpacked / "package").write_text(package + "\n")
        shutil.rmtree(kernel, ignore_errors=True)
        unpacked.rename(kernel)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return kernel


def package_name(kernel):
    return (kernel / "package").read_text().strip()
