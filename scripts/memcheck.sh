#!/usr/bin/env bash
# valgrind memcheck of the host program: `potlamp --for 10s` and one scenario run (with the HTML
# report, written to /dev/null). Any memcheck error (invalid access, uninitialised value, definite
# or indirect leak) fails the script.
#   scripts/memcheck.sh [PRESET]   the CMake preset to build potlamp with (default: ci)
# The host port registers every task stack with valgrind (valgrind/valgrind.h, via pkg-config),
# so the stack switches between tasks are not taken for errors. scripts/valgrind.supp holds the
# one by-design report of a library (RE2's sparse sets), limited to frames inside it.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
dir=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --build --preset "$preset" -j "$jobs" --target potlamp >/dev/null
binary="$dir/tools/potlamp/potlamp"

status=0
run() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  echo "== memcheck: potlamp $*" >&2
  if valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --track-origins=yes \
      --suppressions=scripts/valgrind.supp "$binary" "$@" >/dev/null 2>"$log"; then
    grep -E "ERROR SUMMARY|in use at exit|total heap usage|definitely lost" "$log" >&2 || true
  else
    echo "memcheck failed for $name:" >&2
    cat "$log" >&2
    status=1
  fi
  rm -f "$log"
}

run "ten seconds" --for 10s
run "scenario" --scenario examples/chase_and_button.scenario --report /dev/null
exit $status
