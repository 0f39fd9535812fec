#!/usr/bin/env bash
# Checks the release configuration as far as this machine can: cibuildwheel
# must select exactly one build per platform tag from pyproject.toml, and the
# GitHub workflow must be valid by the workflow schema.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" wheel
PATH="$ROOT/.venv/bin:$PATH"
cd "$ROOT"
expected="linux: cp312-manylinux_x86_64 cp312-manylinux_aarch64 cp312-musllinux_x86_64 cp312-musllinux_aarch64
macos: cp312-macosx_x86_64 cp312-macosx_arm64
windows: cp312-win_amd64"
found=$(for platform in linux macos windows; do
    echo "$platform: $(cibuildwheel --platform "$platform" --print-build-identifiers | xargs)"
done)
if [ "$found" != "$expected" ]; then
    printf 'ci_config_check: cibuildwheel selects\n%s\nnot\n%s\n' "$found" "$expected" >&2
    exit 1
fi
check-jsonschema --builtin-schema vendor.github-workflows .github/workflows/*.yml
echo "ci_config_check: cibuildwheel selects the 7 platform builds; the workflow is valid"
