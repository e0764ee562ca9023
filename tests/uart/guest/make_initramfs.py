#!/usr/bin/env python3
"""Makes the test guest's initramfs: a static busybox, our init script, and
the kernel modules the guest loads (with everything they depend on, in load
order), from the kernel that scripts/setup.sh fetched.

  make_initramfs.py CACHE BUSYBOX INIT OUTPUT MODULE...

Without a kernel in CACHE it makes nothing and says so, without failing the
build: the guest tests then fail, each telling to run scripts/setup.sh.

Modules the kernel has built in are left out; compressed ones (.ko.xz,
.ko.zst, .ko.gz) are unpacked here, so the guest's busybox insmod needs no
decompressor. The package carries no modules.dep (depmod makes it on
install), so each module's own depends= entry gives the order. The archive is
remade only when an input changed: the build runs this every time.
"""
import gzip
import hashlib
import io
import lzma
import os
import re
import subprocess
import sys


def fail(message):
    sys.exit(f"make_initramfs: {message}")


def norm(name):
    return name.replace("-", "_")


def module_name(path):
    base = os.path.basename(path)
    return norm(base[: base.index(".ko")])


def unpacked(path):
    if path.endswith(".ko"):
        with open(path, "rb") as f:
            return f.read()
    if path.endswith(".ko.xz"):
        with lzma.open(path) as f:
            return f.read()
    if path.endswith(".ko.gz"):
        with gzip.open(path) as f:
            return f.read()
    if path.endswith(".ko.zst"):
        return subprocess.run(["zstd", "-dcq", path], check=True, stdout=subprocess.PIPE).stdout
    fail(f"{path}: unknown compression")


def depends(image):
    found = re.search(rb"(?:^|\x00)depends=([^\x00]*)\x00", image)
    if not found or not found.group(1):
        return []
    return [norm(d) for d in found.group(1).decode().split(",") if d]


def resolve(modules_dir, wanted):
    """Load order of wanted and their dependencies: (name, image) pairs."""
    files = {}
    for top, _, names in os.walk(os.path.join(modules_dir, "kernel")):
        for n in names:
            if re.search(r"\.ko(\.(xz|zst|gz))?$", n):
                files[module_name(n)] = os.path.join(top, n)
    builtin = set()
    try:
        with open(os.path.join(modules_dir, "modules.builtin")) as f:
            builtin = {module_name(line.strip()) for line in f if ".ko" in line}
    except FileNotFoundError:
        pass
    order, images, visiting = [], {}, set()

    def visit(name):
        if name in images or name in builtin:
            return
        if name in visiting:
            fail(f"modules depend on each other in a loop at {name}")
        if name not in files:
            fail(f"the kernel has no module {name}, neither built in nor as a file")
        visiting.add(name)
        image = unpacked(files[name])
        for dep in depends(image):
            visit(dep)
        visiting.discard(name)
        images[name] = image
        order.append(name)

    for name in wanted:
        visit(norm(name))
    return [(name, images[name]) for name in order], sorted(norm(w) for w in wanted if norm(w) in builtin)


def cpio_newc(entries):
    """entries: (path, mode, data) with mode holding the file type bits."""
    out = io.BytesIO()

    def put(ino, path, mode, data):
        name = path.encode() + b"\0"
        fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0]
        out.write(b"070701" + b"".join(b"%08x" % v for v in fields) + name)
        out.write(b"\0" * (-(110 + len(name)) % 4))
        out.write(data)
        out.write(b"\0" * (-len(data) % 4))

    for ino, (path, mode, data) in enumerate(entries, start=1):
        put(ino, path, mode, data)
    put(0, "TRAILER!!!", 0, b"")
    return out.getvalue()


def main():
    if len(sys.argv) < 5:
        fail("usage: make_initramfs.py CACHE BUSYBOX INIT OUTPUT MODULE...")
    cache, busybox, init, output, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    release_file = os.path.join(cache, "release")
    if not os.path.isfile(release_file) or not os.path.isfile(os.path.join(cache, "vmlinuz")):
        for stale in (output, output + ".release", output + ".inputs"):
            if os.path.exists(stale):
                os.remove(stale)
        print(f"make_initramfs: no guest kernel in {cache}: run scripts/setup.sh (the uart tests fail until then)")
        return
    if not os.path.isfile(busybox):
        fail(f"no {busybox}: run scripts/setup.sh (busybox-static)")
    with open(release_file) as f:
        release = f.read().strip()
    try:
        # The package's version too: Debian may rebuild a kernel under the same release.
        with open(os.path.join(cache, "package")) as f:
            package = f.read().strip()
    except FileNotFoundError:
        package = ""
    with open(busybox, "rb") as f:
        busybox_image = f.read()
    if b"/lib64/ld-linux" in busybox_image[:4096] or b"/lib/ld-linux" in busybox_image[:4096]:
        fail(f"{busybox} is linked dynamically: the guest needs busybox-static")
    with open(init, "rb") as f:
        init_image = f.read()

    key = hashlib.sha256()
    with open(__file__, "rb") as f:
        script = f.read()
    for part in (script, release.encode(), package.encode(), busybox_image, init_image, " ".join(wanted).encode()):
        key.update(hashlib.sha256(part).digest())
    key_file = output + ".inputs"
    try:
        with open(key_file) as f:
            if f.read() == key.hexdigest() and os.path.isfile(output) and os.path.isfile(output + ".release"):
                return
    except FileNotFoundError:
        pass

    modules, builtin = resolve(os.path.join(cache, "modules"), wanted)
    entries = [(d, 0o040755, b"") for d in ("bin", "dev", "proc", "sys", "host", "job", "modules")]
    entries.append(("bin/busybox", 0o100755, busybox_image))
    entries.append(("init", 0o100755, init_image))
    for name, image in modules:
        entries.append((f"modules/{name}.ko", 0o100644, image))
    entries.append(("modules/order", 0o100644, "".join(n + "\n" for n, _ in modules).encode()))
    entries.append(("release", 0o100644, (release + "\n").encode()))

    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".tmp", "wb") as f:
        f.write(gzip.compress(cpio_newc(entries), compresslevel=6, mtime=0))
    os.replace(output + ".tmp", output)
    with open(output + ".modules", "w") as f:
        f.write("".join(n + "\n" for n, _ in modules))
        f.write("".join(f"{n} (built in)\n" for n in builtin))
    with open(output + ".release", "w") as f:
        f.write(release + "\n")
    with open(key_file, "w") as f:
        f.write(key.hexdigest())
    print(f"initramfs for {release}: {' '.join(n for n, _ in modules)}" + (f"; built in: {' '.join(builtin)}" if builtin else ""))


if __name__ == "__main__":
    main()
