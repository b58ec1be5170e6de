#!/usr/bin/env bash
# Builds and runs every test: the format check, the board image and its checks, the host suite with warnings as
# errors, the host suite again under AddressSanitizer + UndefinedBehaviorSanitizer, valgrind
# memcheck of the host program, the host suite cross-built for aarch64 Linux and run under
# qemu-aarch64, and a short fuzz smoke of the scenario and option parsers.
# Every stage runs even when an earlier one failed. The end lists each stage with its wall time
# (and a suite's test counts), then the last line counts the stages, "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
potlamp_install_packages test

jobs=$(nproc)
passed=0
failed=()
stages=()  # a line for each stage: how it ended, its wall time, its test counts
# A stage running in its subshell leaves its test counts here for the line of the stage.
stage_note=$(mktemp)
trap 'rm -f "$stage_note"' EXIT

# Runs one stage in a subshell with -e in force, and records how it ended and how long it took.
stage() {
  local name=$1
  shift
  echo "== $name" >&2
  : >"$stage_note"
  local start=$SECONDS
  set +e
  (set -e; "$@")
  local status=$?
  set -e
  local took=$((SECONDS - start)) result note
  note=$(cat "$stage_note")
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    result=passed
  else
    failed+=("$name")
    result="FAILED (exit status $status)"
  fi
  printf -v took '%dm%02ds' $((took / 60)) $((took % 60))
  stages+=("$(printf '%-8s %-66s %s%s' "$took" "$name" "$result" "${note:+: $note}")")
  echo "== $name: $result in $took${note:+ ($note)}" >&2
}

# ctest's own counts from its output: "N tests: N passed, N failed, N skipped".
note_test_counts() {
  local log=$1 total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  [ -n "$total" ] && echo "$total tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped" >"$stage_note"
  return 0
}

board_image() {
  cmake --preset board >/dev/null
  cmake --build --preset board -j "$jobs"
}

preset_suite() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  local log status
  log=$(mktemp)
  set +e
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  note_test_counts "$log"
  rm -f "$log"
  return "$status"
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

echo
printf '%s\n' "${stages[@]}"
[ ${#failed[@]} -gt 0 ] && printf 'failed: %s\n' "${failed[@]}"
echo "${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
