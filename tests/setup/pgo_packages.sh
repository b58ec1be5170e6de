#!/usr/bin/env bash
# demo, test, demo on a fresh machine, in a scratch build tree: the profile-guided build is first
# configured and built where pkg-config finds no valgrind (as the demo's packages leave it), then
# again once valgrind is there (as the test command installs it). The second build must succeed:
# the training build has to be configured again with what the outer build now finds, or the
# profile no longer fits the context switch (-Werror=coverage-mismatch in fibers.cpp).
# Only the port library is built: it holds fibers.cpp and needs the whole training run first.
#   pgo_packages.sh SOURCE_DIR C_COMPILER CXX_COMPILER
# Exit status 77 (skipped) where valgrind's pkg-config file is not installed.
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3

pc_path=$(pkg-config --variable pc_path pkg-config)
valgrind_pc=$(IFS=:; for dir in $pc_path; do [ -f "$dir/valgrind.pc" ] && echo "$dir/valgrind.pc" && break; done || true)
if [ -z "$valgrind_pc" ]; then
  echo "valgrind's pkg-config file is not installed: nothing to find later" >&2
  exit 77
fi

scratch=$(mktemp -d /tmp/potlamp_pgo_packages_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Every pkg-config file of the system but valgrind's.
mkdir "$scratch/pc"
(IFS=:; for dir in $pc_path; do
  [ -d "$dir" ] || continue
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] && [ "$(basename "$pc")" != valgrind.pc ] && ln -sf "$pc" "$scratch/pc/"
  done
done)

configure_and_build() {
  cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DPOTLAMP_BOARD=host -DPOTLAMP_PGO=ON \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DPOTLAMP_STATIC_RUNTIME=ON -DPOTLAMP_TESTS=OFF \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; return 1; }
  cmake --build "$scratch/build" -j "$(nproc)" --target potlamp_port_host >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log" >&2; return 1; }
}

echo "== without valgrind" >&2
PKG_CONFIG_LIBDIR="$scratch/pc" configure_and_build
grep -q "POTLAMP_HAVE_VALGRIND" "$scratch/build/CMakeFiles/potlamp_port_host.dir/flags.make" &&
  { echo "valgrind was found where it was hidden" >&2; exit 1; }
echo "== with valgrind" >&2
configure_and_build
grep -q "POTLAMP_HAVE_VALGRIND" "$scratch/build/CMakeFiles/potlamp_port_host.dir/flags.make" ||
  { echo "valgrind was not found the second time" >&2; exit 1; }
echo "the profile-guided build followed the packages found" >&2
