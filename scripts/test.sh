#!/usr/bin/env bash
# Builds and runs every test: the board image and its checks, the host suite with warnings as
# errors, the host suite again under AddressSanitizer + UndefinedBehaviorSanitizer, valgrind
# memcheck of the host program, and a one-minute fuzz smoke of the scenario and option parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
potlamp_install_packages

jobs=$(nproc)
echo "== board image" >&2
cmake --preset board >/dev/null
cmake --build --preset board -j "$jobs"

echo "== host suite" >&2
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

echo "== host suite under AddressSanitizer + UndefinedBehaviorSanitizer" >&2
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== valgrind memcheck" >&2
bash scripts/memcheck.sh ci

echo "== fuzz smoke" >&2
bash scripts/fuzz.sh 30
