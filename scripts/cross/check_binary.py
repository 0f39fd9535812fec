"""Checks what a wheel's extension module needs from the system that loads it.

    python scripts/cross/check_binary.py WHEEL PYTHON3_DEF LIBSYSTEM_TBD

Every library it names must be part of the platform's C library or system,
and every symbol it leaves undefined must be part of CPython's stable ABI
(the export list PYTHON3_DEF) or, on macOS, of libSystem (LIBSYSTEM_TBD, the
symbol list that Zig links against). Linux wheels are checked by auditwheel
as well; Windows modules cannot link with undefined symbols at all. Reads the
binaries with LLVM's tools, which know every format.
"""

import re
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


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def stable_abi(def_file: Path) -> set[str]:
    names = set()
    for line in def_file.read_text().splitlines():
        if line.startswith("    "):
            names.add(line.split()[0])
    return names


def libsystem_symbols(tbd: Path) -> set[str]:
    # Symbol names are the quoted or bare words in the tbd's symbol lists.
    return set(re.findall(r"'?(_[A-Za-z0-9_$.]+)'?", tbd.read_text()))


def check(module: Path, abi: set[str], libsystem: set[str]) -> list[str]:
    header = module.read_bytes()[:4]
    if header == b"\x7fELF":
        kind = "elf"
        libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", run("readelf", "--dynamic", str(module)))
    elif header in (b"\xcf\xfa\xed\xfe", b"\xce\xfa\xed\xfe"):
        kind = "macho"
        libraries = [line.split()[0] for line in run("llvm-objdump", "--macho", "--dylibs-used", str(module))
                     .splitlines()[1:] if line.strip()]
    elif header[:2] == b"MZ":
        kind = "pe"
        libraries = re.findall(r"Name: (\S+\.dll)", run("llvm-readobj", "--coff-imports", str(module)), re.I)
    else:
        return [f"{module.name}: not a binary format this check knows"]
    problems = [f"{module.name} needs {library}" for library in libraries if not ALLOWED[kind].fullmatch(library)]
    # A stripped ELF object keeps its symbols in the dynamic table only.
    dynamic = ["--dynamic"] if kind == "elf" else []
    undefined = run("llvm-nm", *dynamic, "--undefined-only", "--format=just-symbols", str(module)).split()
    if kind == "macho":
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
    abi, libsystem = stable_abi(def_file), libsystem_symbols(tbd)
    problems = []
    with tempfile.TemporaryDirectory() as unpacked, zipfile.ZipFile(wheel) as archive:
        names = [n for n in archive.namelist() if n.endswith((".so", ".pyd", ".dylib", ".dll"))]
        if not names:
            sys.exit(f"check_binary: no binary in {wheel.name}")
        for name in names:
            problems += check(Path(archive.extract(name, unpacked)), abi, libsystem)
    if problems:
        sys.exit("check_binary: " + "\ncheck_binary: ".join(problems))


if __name__ == "__main__":
    main()
