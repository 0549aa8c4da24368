#!/usr/bin/env python3
"""Builds the Debian package from a built tree: installs the program into a staging root, adds
what Debian asks of every package (copyright, changelog, control, checksums) and packs it.

usage: make_deb.py --build-dir BUILD --app-config APP_CONFIG.hpp --output FILE.deb [--contact ADDRESS]
"""
import argparse
import gzip
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import package_info

# The program runs "spd-say" for speech and "xdg-open" for a downloaded .deb update; neither is
# needed to start it.
RECOMMENDS = ("speech-dispatcher", "xdg-utils")


def run(argv, **kw):
    return subprocess.run(argv, check=True, text=True, **kw)


def install(build_dir, root):
    env = dict(os.environ, DESTDIR=str(root))
    run(["cmake", "--install", str(build_dir), "--prefix", "/usr", "--component", "program"],
        env=env, stdout=subprocess.DEVNULL)


def strip(root):
    """As Debian's own packages are stripped: no symbols, no compiler notes; a library keeps
    only what linking needs."""
    for path in elf_files(root):
        extra = ["--strip-unneeded"] if path.suffix == ".so" else []
        run(["strip", "--remove-section=.comment", "--remove-section=.note", *extra, str(path)])


def gzip_file(path, data):
    # Best compression and no name or time in the header, as Debian checks for.
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as f:
            f.write(data)


def compress_manuals(root):
    for page in sorted((root / "usr/share/man").rglob("*.[1-9]")):
        gzip_file(page.with_name(page.name + ".gz"), page.read_bytes())
        page.unlink()


def tidy_modes(root):
    """Ownership is root's (dpkg-deb); modes are Debian's: 0755 for folders and programs, 0644 for the rest."""
    for path in [root, *root.rglob("*")]:
        if path.is_symlink():
            continue
        mode = path.stat().st_mode
        executable = stat.S_ISDIR(mode) or mode & 0o111
        path.chmod(0o755 if executable else 0o644)


def elf_files(root):
    for path in sorted(root.rglob("*")):
        if path.is_file() and not path.is_symlink():
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def shlib_depends(name, root):
    """The Depends line that dpkg-shlibdeps works out from the libraries the binaries need."""
    with tempfile.TemporaryDirectory() as work:
        # dpkg-shlibdeps reads a source package's control file; a minimal one names the package.
        (Path(work) / "debian").mkdir()
        (Path(work) / "debian" / "control").write_text(
            f"Source: {name}\n\nPackage: {name}\nArchitecture: any\n")
        out = run(["dpkg-shlibdeps", "-O", *(f"-e{p}" for p in elf_files(root))], cwd=work,
                  capture_output=True).stdout
    for line in out.splitlines():
        if line.startswith("shlibs:Depends="):
            return line.split("=", 1)[1]
    raise SystemExit("dpkg-shlibdeps gave no dependencies")


def installed_size(root):
    """In KiB, counted as dpkg-gencontrol does: each file rounded up, one per folder or link."""
    total = 0
    for path in root.rglob("*"):
        if path.is_relative_to(root / "DEBIAN"):
            continue
        if path.is_symlink() or path.is_dir():
            total += 1
        else:
            total += (path.stat().st_size + 1023) // 1024
    return total


def maintainer(info, contact):
    return f"{info['authors']} <{contact}>" if contact else info["authors"]


def write_doc(root, info, name, version, stamp, contact):
    doc = root / "usr/share/doc" / name
    doc.mkdir(parents=True, exist_ok=True)
    # The package information names its authors and no licence, so none is claimed here.
    year = time.gmtime(stamp).tm_year
    (doc / "copyright").write_text(
        f"{info['product_name']} ({name})\n\n"
        f"Copyright {year} {info['authors']}\n\n"
        "No licence is given with this package.\n", encoding="utf-8")
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(stamp))
    changelog = (f"{name} ({version}) stable; urgency=medium\n\n"
                 f"  * {info['product_name']} {info['version_text']}.\n\n"
                 f" -- {maintainer(info, contact)}  {date}\n")
    gzip_file(doc / "changelog.gz", changelog.encode("utf-8"))
    if not contact:
        # Debian wants an address beside the maintainer's name, and the package information
        # has none: the field keeps the authors alone, on purpose.
        overrides = root / "usr/share/lintian/overrides"
        overrides.mkdir(parents=True, exist_ok=True)
        (overrides / name).write_text(f"{name}: malformed-contact Maintainer {info['authors']}\n")


def write_control(root, info, name, version, arch, depends, contact):
    control = root / "DEBIAN"
    control.mkdir()
    fields = [
        ("Package", name),
        ("Version", version),
        ("Architecture", arch),
        ("Maintainer", maintainer(info, contact)),
        ("Installed-Size", str(installed_size(root))),
        ("Depends", depends),
        ("Recommends", ", ".join(RECOMMENDS)),
        ("Priority", "optional"),
        ("Description", f"{info['description']}\n {info['product_name']}: the Varni platform's estate panel"
         " in a desktop window."),
    ]
    (control / "control").write_text("".join(f"{k}: {v}\n" for k, v in fields), encoding="utf-8")
    sums = []
    for path in sorted(root.rglob("*")):
        if path.is_file() and not path.is_symlink() and not path.is_relative_to(control):
            digest = hashlib.md5(path.read_bytes()).hexdigest()
            sums.append(f"{digest}  {path.relative_to(root)}\n")
    (control / "md5sums").write_text("".join(sums))
    tidy_modes(control)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--app-config", required=True, type=Path)
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--contact", default="", help="an e-mail address beside the authors as maintainer")
    args = parser.parse_args()

    # A failed run leaves no package behind that could pass for this one.
    args.output.unlink(missing_ok=True)
    try:
        info = package_info.read(args.app_config.read_text(encoding="utf-8"))
        name, version = package_info.debian(info)
    except ValueError as e:
        sys.exit(f"make_deb: {args.app_config}: {e}")
    arch = run(["dpkg", "--print-architecture"], capture_output=True).stdout.strip()
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())

    root = args.output.parent / f"{name}-root"
    shutil.rmtree(root, ignore_errors=True)
    install(args.build_dir, root)
    strip(root)
    compress_manuals(root)
    write_doc(root, info, name, version, stamp, args.contact)
    tidy_modes(root)
    write_control(root, info, name, version, arch, shlib_depends(name, root), args.contact)
    run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(args.output)], stdout=subprocess.DEVNULL)
    print(args.output)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit(f"make_deb: {' '.join(map(str, e.cmd))} failed ({e.returncode})")
