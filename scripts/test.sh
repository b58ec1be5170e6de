#!/usr/bin/env bash
# Builds and runs every test: the format check, the board image and its checks, the host suite with warnings as
# errors, the host suite again under AddressSanitizer + UndefinedBehaviorSanitizer, valgrind
# memcheck of the host program, the host suite cross-built for aarch64 Linux and run under
# qemu-aarch64, and a short fuzz smoke of the scenario and option parsers.
# Every stage runs even when an earlier one failed; the last line counts them, "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
potlamp_install_packages test

jobs=$(nproc)
passed=0
failed=()

# Runs one stage in a subshell with -e in force, and records how it ended.
stage() {
  local name=$1
  shift
  echo "== $name" >&2
  set +e
  (set -e; "$@")
  local status=$?
  set -e
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "== $name: FAILED (exit status $status)" >&2
    failed+=("$name")
  fi
}

board_image() {
  cmake --preset board >/dev/null
  cmake --build --preset board -j "$jobs"
}

preset_suite() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

# Every C++ file as .clang-format lays it out (clang-format from Debian, as CI has it).
format_check() {
  git ls-files -z '*.cpp' '*.h' '*.c' ':!fuzz/corpus' | xargs -0 clang-format --dry-run --Werror
}

stage "format" format_check
stage "board image" board_image
stage "host suite" preset_suite ci
stage "host suite under AddressSanitizer + UndefinedBehaviorSanitizer" preset_suite sanitize
stage "valgrind memcheck" bash scripts/memcheck.sh ci
# The whole suite but the tests the aarch64 test preset leaves out, which cannot work under
# qemu-user (see the README): about a minute.
stage "host suite for aarch64 under qemu-aarch64" preset_suite aarch64
stage "fuzz smoke" bash scripts/fuzz.sh 30

[ ${#failed[@]} -gt 0 ] && printf 'failed: %s\n' "${failed[@]}"
echo "${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
