#!/usr/bin/env bash
# Fuzzes the scenario parser, potlamp's command line and image mode's ELF reader with libFuzzer
# (clang, ASan + UBSan).
#   scripts/fuzz.sh [SECONDS] [TARGET...]   each target for SECONDS (default 60); targets:
#                                           scenario, options, elf (default all three)
#   scripts/fuzz.sh merge [TARGET...]       folds what earlier runs found into fuzz/corpus/,
#                                           keeping only inputs that add coverage
# The corpus in fuzz/corpus/<target>/ (regression inputs included) is replayed first; new inputs
# go to build/fuzz/corpus/<target>/. The ELF reader is seeded besides with the images of the board
# build and the test images of the ci build, where they have been built. A crash, hang or sanitizer report stops the run with a
# reproducer in build/fuzz/artifacts/ and exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
if [ "${1:-}" = merge ]; then
  mode=merge
  shift
  seconds=0
else
  seconds=${1:-60}
  shift || true
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(scenario options elf)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOTLAMP_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_ASM_COMPILER=clang \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --build build/fuzz -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  kept=fuzz/corpus/$target
  found=build/fuzz/corpus/$target
  mkdir -p "$kept" "$found"
  # A real image is some 300 KB; the parsers' inputs are text lines.
  max_len=4096
  if [ "$target" = elf ]; then
    max_len=524288
    if [ $mode = run ]; then
      for seed in build/board/*.elf build/ci/tests/image/programs/*.elf; do
        if [ -f "$seed" ]; then cp "$seed" "$found/"; fi
      done
    fi
  fi
  if [ $mode = merge ]; then
    echo "== merging new inputs of fuzz_$target into $kept" >&2
    build/fuzz/fuzz/fuzz_$target -merge=1 -close_fd_mask=3 -max_len="$max_len" "$kept" "$found" 2>&1 | tail -1 >&2
    continue
  fi
  echo "== fuzz_$target for ${seconds}s" >&2
  # Output of the parsers (help, error messages) is silenced.
  if ! build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- "$found" "$kept" 2> build/fuzz/"$target".log; then
    status=1
    tail -40 build/fuzz/"$target".log >&2
  fi
  grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done" build/fuzz/"$target".log >&2 || true
done
exit $status
