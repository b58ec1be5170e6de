#!/usr/bin/env bash
# Runs one architecture test program and passes when it exits with the status expected.
#   run_arch_test.sh potlamp EXPECTED PROGRAM.elf POTLAMP
#   run_arch_test.sh qemu EXPECTED PROGRAM.elf
# EXPECTED is 77 (every check held) unless the two boards rightly differ, or image mode is known
# to differ from the architecture: then the CMake list gives the status and the reason.
# Exit 125 (a skip): qemu-system-arm is not installed.
set -u
runner=$1 expected=$2 program=$3
if [ "$runner" = qemu ]; then
  qemu=$(command -v qemu-system-arm) || { echo "no qemu-system-arm: skipped"; exit 125; }
  # icount: the emulator's clock follows the instructions run, so sleeps end at once.
  timeout 30 "$qemu" -M mps2-an386 -cpu cortex-m4 -display none -monitor none -serial null \
    -semihosting-config enable=on,target=native,userspace=on -icount shift=0,align=off,sleep=off -kernel "$program"
else
  timeout 30 "$4" --image "$program" --for 10s
fi
status=$?
if [ "$status" -ne "$expected" ]; then
  echo "$(basename "$program" .elf) under $runner: exit status $status, expected $expected" \
    "(77: every check held; 1-76: that check failed; 100 + N: unexpected exception N)"
  exit 1
fi
