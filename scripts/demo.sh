#!/usr/bin/env bash
# Builds potlamp and boots the firmware on the simulated board, paced to the wall clock.
# Extra arguments go to potlamp (try --help). Ctrl-C ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
potlamp_install_packages demo
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target potlamp >&2
exec build/host/tools/potlamp/potlamp "$@"
