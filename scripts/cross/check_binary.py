"""Checks what a wheel's extension module needs from the system that loads it.

    python scripts/cross/check_binary.py WHEEL PYTHON3_DEF LIBSYSTEM_TBD

Each binary must be made for the processor of the wheel's platform tag.
Every library it names must be part of the platform's C library or system,
and every symbol it leaves undefined must be part of CPython's stable ABI
(the export list PYTHON3_DEF) or, on macOS, of libSystem (LIBSYSTEM_TBD, the
symbol list that Zig links against). A macOS binary must name the tag's system
version as its oldest (its LC_BUILD_VERSION or LC_VERSION_MIN_MACOSX), a
Windows one may import from python3.dll only what the stable ABI exports.
Linux wheels are checked by auditwheel as well; Windows modules cannot link
with undefined symbols at all. Reads the binaries with LLVM's tools, which
know every format.
"""

import re
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

# The libraries each system may be expected to have.
ALLOWED = {
    "elf": re.compile(r"(libc|libm|libpthread|libdl|librt)\.so\.[0-9]+|ld-linux-(x86-64|aarch64)\.so\.[0-9]+"
                      r"|libc\.so|libc\.musl-(x86_64|aarch64)\.so\.1"),
    "macho": re.compile(r"/usr/lib/libSystem\.B\.dylib"),
    "pe": re.compile(r"(?i)python3\.dll|kernel32\.dll|ntdll\.dll|advapi32\.dll|bcrypt\.dll|bcryptprimitives\.dll"
                     r"|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll"),
}


# The processor field of each format for the processor named by a platform tag:
# ELF's e_machine, Mach-O's cputype, PE's Machine.
MACHINES = {
    "x86_64": {"elf": 62, "macho": 0x01000007, "pe": 0x8664},
    "aarch64": {"elf": 183, "macho": 0x0100000C, "pe": 0xAA64},
}


def tag_machine(platform_tag: str) -> str:
    if platform_tag.endswith(("_x86_64", "_amd64")):
        return "x86_64"
    if platform_tag.endswith(("_aarch64", "_arm64")):
        return "aarch64"
    raise SystemExit(f"check_binary: no processor known for the platform tag {platform_tag}")


def machine_of(data: bytes, kind: str) -> int:
    if kind == "elf":
        return struct.unpack_from("<H", data, 18)[0]
    if kind == "macho":
        return struct.unpack_from("<I", data, 4)[0]
    pe_header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, pe_header + 4)[0]


def macos_version(text: str) -> tuple[int, int, int]:
    """A version such as 10.13 as (10, 13, 0)."""
    major, minor, patch = (text.split(".") + ["0", "0"])[:3]
    return int(major), int(minor), int(patch)


def macos_minimum(module: Path) -> tuple[int, int, int] | None:
    """The oldest macOS the binary says it runs on."""
    headers = run("llvm-objdump", "--macho", "--private-headers", str(module))
    found = re.search(r"cmd LC_BUILD_VERSION\n(?:.*\n)*?\s*minos (\S+)", headers)
    if found is None:
        found = re.search(r"cmd LC_VERSION_MIN_MACOSX\n(?:.*\n)*?\s*version (\S+)", headers)
    return None if found is None else macos_version(found[1])


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def stable_abi(def_file: Path) -> set[str]:
    names = set()
    for line in def_file.read_text().splitlines():
        if line.startswith("    "):
            names.add(line.split()[0])
    return names


def libsystem_symbols(tbd: Path, machine: str) -> set[str]:
    """What libSystem exports for the processor, as the tbd lists it: blocks
    of `- targets: [...]` with the lists of symbols exported there."""
    arch = {"x86_64": "x86_64", "aarch64": "arm64"}[machine]  # also arm64e
    names = set()
    for block in re.split(r"\n\s*- targets:", tbd.read_text())[1:]:
        targets = re.match(r"\s*\[([^\]]*)\]", block)
        if targets is None or not any(target.strip().startswith(arch) for target in targets[1].split(",")):
            continue
        for listing in re.findall(r"symbols:\s*\[([^\]]*)\]", block):
            names.update(word.strip().strip("'") for word in listing.split(","))
    return names


def check(module: Path, platform_tag: str, abi: set[str], tbd: Path) -> list[str]:
    data = module.read_bytes()
    header = data[:4]
    if header == b"\x7fELF":
        kind = "elf"
        libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", run("readelf", "--dynamic", str(module)))
    elif header in (b"\xcf\xfa\xed\xfe", b"\xce\xfa\xed\xfe"):
        kind = "macho"
        # A dynamic library names itself among the libraries it uses.
        own_name = [line.strip() for line in run("llvm-objdump", "--macho", "--dylib-id", str(module)).splitlines()[1:]]
        libraries = [line.split()[0] for line in run("llvm-objdump", "--macho", "--dylibs-used", str(module))
                     .splitlines()[1:] if line.strip() and line.split()[0] not in own_name]
    elif header[:2] == b"MZ":
        kind = "pe"
        libraries = re.findall(r"Name: (\S+\.dll)", run("llvm-readobj", "--coff-imports", str(module)), re.I)
    else:
        return [f"{module.name}: not a binary format this check knows"]
    problems = [f"{module.name} needs {library}" for library in libraries if not ALLOWED[kind].fullmatch(library)]
    machine = tag_machine(platform_tag)
    if machine_of(data, kind) != MACHINES[machine][kind]:
        problems.append(f"{module.name} is not made for {machine} (processor field {machine_of(data, kind):#x})")
    if kind == "macho":
        tag_version = re.fullmatch(r"macosx_(\d+)_(\d+)_\w+", platform_tag)
        if tag_version is None:
            return [f"{module.name}: {platform_tag} is not a macOS platform tag"]
        wanted = macos_version(f"{tag_version[1]}.{tag_version[2]}")
        minimum = macos_minimum(module)
        if minimum is None:
            problems.append(f"{module.name} names no minimum macOS version")
        elif minimum != wanted:
            # Newer would not load where the tag promises; older would be built
            # for another target than the tag's.
            problems.append(f"{module.name} names macOS {'.'.join(map(str, minimum[:2]))} as its oldest,"
                            f" not the {platform_tag} of its tag")
        else:
            print(f"check_binary: {module.name} names macOS {'.'.join(map(str, minimum[:2]))} as its oldest")
    # A stripped ELF object keeps its symbols in the dynamic table only.
    dynamic = ["--dynamic"] if kind == "elf" else []
    undefined = run("llvm-nm", *dynamic, "--undefined-only", "--format=just-symbols", str(module)).split()
    if kind == "macho":
        libsystem = libsystem_symbols(tbd, machine)
        for symbol in undefined:
            plain = symbol[1:]  # Mach-O puts an underscore before every C name
            if plain not in abi and symbol not in libsystem:
                problems.append(f"{module.name}: undefined {symbol}, neither the stable ABI nor libSystem")
    elif kind == "elf":
        for symbol in undefined:
            name = symbol.split("@")[0]
            if name.startswith(("Py", "_Py")) and name not in abi:
                problems.append(f"{module.name}: {name} is not part of the stable ABI")
    else:
        imports = run("llvm-readobj", "--coff-imports", str(module))
        for block in re.split(r"Import \{", imports)[1:]:
            if re.search(r"(?i)Name: python3\.dll", block):
                for symbol in re.findall(r"Symbol: (\S+)", block):
                    if symbol not in abi:
                        problems.append(f"{module.name}: {symbol} is not part of the stable ABI")
    print(f"check_binary: {module.name} ({kind}) links {', '.join(libraries) or 'nothing'};"
          f" {len(undefined)} undefined symbols checked")
    return problems


def main() -> None:
    wheel, def_file, tbd = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    # name-version-python-abi-platform.whl
    platform_tag = wheel.name.removesuffix(".whl").split("-")[-1]
    abi = stable_abi(def_file)
    problems = []
    with tempfile.TemporaryDirectory() as unpacked, zipfile.ZipFile(wheel) as archive:
        names = [n for n in archive.namelist() if n.endswith((".so", ".pyd", ".dylib", ".dll"))]
        if not names:
            sys.exit(f"check_binary: no binary in {wheel.name}")
        for name in names:
            problems += check(Path(archive.extract(name, unpacked)), platform_tag, abi, tbd)
    if problems:
        sys.exit("check_binary: " + "\ncheck_binary: ".join(problems))


if __name__ == "__main__":
    main()
