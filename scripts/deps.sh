# Sourced by the other scripts: installs the Debian packages a command needs, when missing.
# As root it runs apt-get; otherwise it names the commands that would.
#   potlamp_install_packages demo   what building and running the host program needs
#   potlamp_install_packages test   the demo set and everything the tests need besides

# Compiler, CMake and the libraries potlamp links (CLI11 and nlohmann-json are header-only; RE2
# runs the scenarios' regular expressions; Unicorn runs the board image).
potlamp_demo_packages=(
  cmake g++ make pkg-config
  nlohmann-json3-dev libcli11-dev libre2-dev libunicorn-dev
)

# The suites and their tools: GoogleTest, valgrind, the board image's toolchain and QEMU, sigrok
# for the VCD check, python3 to read the JUnit report back, tmux for the interactive board, clang
# for fuzzing, help2man for the man page,
# and the aarch64 cross compiler, its libraries and qemu-user for the suite on an arm64 host.
potlamp_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  valgrind help2man clang-format git
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm
  sigrok-cli python3 tmux clang libclang-rt-14-dev
  g++-aarch64-linux-gnu qemu-user
  libgtest-dev:arm64 libgmock-dev:arm64 libre2-dev:arm64 libunicorn-dev:arm64
)

potlamp_install_packages() {
  local wanted=("${potlamp_demo_packages[@]}")
  [ "${1:-demo}" = test ] && wanted+=("${potlamp_test_packages[@]}")
  local missing=() foreign=() arch
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # Packages of another architecture (name:arch) need that architecture known to dpkg first.
  for p in "${missing[@]}"; do
    case "$p" in
      *:*) arch=${p#*:}
           dpkg --print-foreign-architectures | grep -qx "$arch" || [[ " ${foreign[*]} " == *" $arch "* ]] ||
             foreign+=("$arch") ;;
    esac
  done
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    for arch in "${foreign[@]}"; do dpkg --add-architecture "$arch"; done
    DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  else
    echo "missing packages; install them with:" >&2
    for arch in "${foreign[@]}"; do echo "  sudo dpkg --add-architecture $arch" >&2; done
    [ ${#foreign[@]} -gt 0 ] && echo "  sudo apt-get update" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
}
