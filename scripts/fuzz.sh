#!/usr/bin/env bash
# Fuzzes the scenario parser and potlamp's command line with libFuzzer (clang, ASan + UBSan).
#   scripts/fuzz.sh [SECONDS] [TARGET...]   each target for SECONDS (default 60); targets:
#                                           scenario, options (default both)
# New inputs that reach new code go into fuzz/corpus/<target>/; a crash, hang or sanitizer report
# stops the run with a reproducer in build/fuzz/artifacts/ and exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(scenario options)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOTLAMP_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_ASM_COMPILER=clang \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --build build/fuzz -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s" >&2
  # Regression inputs are replayed first (they are part of the corpus); output of the parsers
  # (help, error messages) is silenced.
  if ! build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- "$corpus" 2> build/fuzz/"$target".log; then
    status=1
    tail -40 build/fuzz/"$target".log >&2
  fi
  grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done|cov:" build/fuzz/"$target".log | tail -4 >&2
done
exit $status
