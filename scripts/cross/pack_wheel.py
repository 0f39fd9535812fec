"""Packs a wheel from a CMake installation of the package for another platform.

    python scripts/cross/pack_wheel.py ROOT STAGE PLATFORM_TAG DIST

STAGE holds what `cmake --install` put there (the folder pixmorf/ with the
extension module beside the Python files). The metadata, entry points and
licence files come from the build backend's own metadata hook, so that they
are those of the wheel built on this machine. The wheel is tagged
cp312-abi3-PLATFORM_TAG and written into DIST.
"""

import base64
import hashlib
import os
import sys
import tempfile
import zipfile
from pathlib import Path

# Fixed times make the archive depend on the files alone.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main() -> None:
    root, stage, platform_tag, dist = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3], Path(sys.argv[4])
    with tempfile.TemporaryDirectory() as metadata_dir:
        previous = os.getcwd()
        os.chdir(root)
        try:
            from scikit_build_core.build import prepare_metadata_for_build_wheel

            dist_info = Path(metadata_dir) / prepare_metadata_for_build_wheel(metadata_dir)
        finally:
            os.chdir(previous)
        tag = f"cp312-abi3-{platform_tag}"
        (dist_info / "WHEEL").write_text(
            f"Wheel-Version: 1.0\nGenerator: pixmorf-pack-wheel\nRoot-Is-Purelib: false\nTag: {tag}\n"
        )
        entries: list[tuple[str, bytes, int]] = []
        for path in sorted((stage / "pixmorf").rglob("*")):
            if path.is_file():
                mode = 0o755 if os.access(path, os.X_OK) else 0o644
                entries.append((path.relative_to(stage).as_posix(), path.read_bytes(), mode))
        if not any(name.endswith((".so", ".pyd")) for name, _, _ in entries):
            sys.exit(f"pack_wheel: no extension module under {stage / 'pixmorf'}")
        for path in sorted(dist_info.rglob("*")):
            if path.is_file():
                name = f"{dist_info.name}/{path.relative_to(dist_info).as_posix()}"
                entries.append((name, path.read_bytes(), 0o644))
        record_name = f"{dist_info.name}/RECORD"
        record = "\n".join([record_line(n, d) for n, d, _ in entries] + [f"{record_name},,", ""])
        entries.append((record_name, record.encode(), 0o644))
        name, version = dist_info.name.removesuffix(".dist-info").split("-")
        dist.mkdir(parents=True, exist_ok=True)
        wheel = dist / f"{name}-{version}-{tag}.whl"
        with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
            for entry_name, data, mode in entries:
                info = zipfile.ZipInfo(entry_name, ZIP_TIME)
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
        print(f"pack_wheel: {wheel}")


if __name__ == "__main__":
    main()
