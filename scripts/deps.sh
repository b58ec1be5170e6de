# Sourced by the other scripts: installs the Debian packages a command needs, when missing.
# As root it runs apt-get; otherwise it names the commands that would.
#   potlamp_install_packages demo   what building and running the host program needs
#   potlamp_install_packages test   the demo set and everything the tests need besides
# Image mode needs Unicorn 2.1 or newer: where apt offers no such libunicorn-dev (Debian 12), both
# sets fetch Debian 13's packages into build/deps/ instead (potlamp_fetch_unicorn below).

# Compiler, CMake and the libraries potlamp links (CLI11 and nlohmann-json are header-only; RE2
# runs the scenarios' regular expressions). Unicorn, which runs the board image, comes on top.
potlamp_demo_packages=(
  cmake g++ make pkg-config
  nlohmann-json3-dev libcli11-dev libre2-dev
)

# The suites and their tools: GoogleTest, valgrind, the board image's toolchain and QEMU, sigrok
# and GTKWave (its command-line converters) for the VCD checks, xmllint and junitparser to check
# the JUnit report as CI systems read it, tmux for the interactive board, clang for fuzzing,
# help2man and man for the man page, Chromium to load the HTML report headless, gdb-multiarch for
# the gdb server's sessions, and the aarch64 cross compiler, its libraries and qemu-user for the
# suite on an arm64 host.
potlamp_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  valgrind help2man man-db clang-format git
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm gdb-multiarch
  sigrok-cli gtkwave python3 python3-junitparser libxml2-utils tmux clang libclang-rt-14-dev chromium
  g++-aarch64-linux-gnu qemu-user
  libgtest-dev:arm64 libgmock-dev:arm64 libre2-dev:arm64
)

# The oldest Unicorn image mode accepts (sim/image/CMakeLists.txt checks it too), and the Debian
# release whose packages are fetched where the system's own are older.
potlamp_unicorn_minimum=2.1
potlamp_unicorn_suite=trixie

potlamp_install_packages() {
  local set=${1:-demo}
  local wanted=("${potlamp_demo_packages[@]}")
  [ "$set" = test ] && wanted+=("${potlamp_test_packages[@]}")
  # Unicorn for this machine, and for the aarch64 cross build in the test set.
  local native arches fetch=() arch
  native=$(dpkg --print-architecture)
  arches=("$native")
  [ "$set" = test ] && [ "$native" != arm64 ] && arches+=(arm64)
  for arch in "${arches[@]}"; do
    if potlamp_apt_has_new_unicorn "$arch"; then
      if [ "$arch" = "$native" ]; then wanted+=(libunicorn-dev); else wanted+=("libunicorn-dev:$arch"); fi
    else
      fetch+=("$arch")
    fi
  done
  potlamp_apt_install "${wanted[@]}" || return 1
  for arch in "${fetch[@]}"; do potlamp_fetch_unicorn "$arch" || return 1; done
}

# True when apt's libunicorn-dev for `arch` (installed or to install) is the minimum or newer.
potlamp_apt_has_new_unicorn() {
  local version
  version=$(apt-cache policy "libunicorn-dev:$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$version" ] && [ "$version" != "(none)" ] && dpkg --compare-versions "$version" ge "$potlamp_unicorn_minimum"
}

# Debian's libunicorn2t64 and libunicorn-dev for `arch` from $potlamp_unicorn_suite, unpacked into
# build/deps/unicorn-ARCH beside a pkg-config file for that folder (the build looks there first;
# its library depends only on the C library). apt runs with a sources list, lists and cache of
# its own under build/deps/apt, so nothing in the system changes; as for any install it checks
# the suite's index against Debian's archive keyring and each package against the index's hashes.
# Done once: a later call finds the folder.
potlamp_fetch_unicorn() {
  local arch=$1 deps="$PWD/build/deps"
  local dir="$deps/unicorn-$arch" apt_dir="$deps/apt"
  [ -f "$dir/pkgconfig/unicorn.pc" ] && return 0
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  if [ ! -f "$keyring" ]; then
    echo "image mode needs Unicorn $potlamp_unicorn_minimum; fetching it needs Debian's archive keyring:" \
      "apt-get install debian-archive-keyring" >&2
    return 1
  fi
  # The Debian mirror that the system's own sources name (known once apt has read their lists).
  local mirror
  mirror=$(potlamp_debian_mirror)
  if [ -z "$mirror" ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    mirror=$(potlamp_debian_mirror)
  fi
  if [ -z "$mirror" ]; then
    echo "image mode needs Unicorn $potlamp_unicorn_minimum: apt's sources name no Debian archive to fetch it" \
      "from (run apt-get update, or install libunicorn-dev $potlamp_unicorn_minimum or newer)" >&2
    return 1
  fi
  echo "fetching Unicorn (libunicorn-dev:$arch) from Debian $potlamp_unicorn_suite into $dir" >&2
  local debs="$apt_dir/debs-$arch"
  rm -rf "$debs" "$dir.new"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$debs" "$dir.new"
  echo "deb [signed-by=$keyring] $mirror $potlamp_unicorn_suite main" >"$apt_dir/sources.list"
  local apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Architectures::=$(dpkg --print-architecture)" -o "APT::Architectures::=$arch"
  )
  # As root apt downloads as its own unprivileged user, which must be able to write there.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$debs"; fi
  apt-get "${apt_options[@]}" -q update >&2 || return 1
  (cd "$debs" && apt-get "${apt_options[@]}" -q download "libunicorn2t64:$arch" "libunicorn-dev:$arch") >&2 ||
    return 1
  local deb version libdir
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$dir.new" || return 1; done
  version=$(dpkg-deb -f "$debs"/libunicorn-dev_*.deb Version)
  if ! dpkg --compare-versions "$version" ge "$potlamp_unicorn_minimum"; then
    echo "Debian $potlamp_unicorn_suite offers libunicorn-dev $version, older than $potlamp_unicorn_minimum" >&2
    return 1
  fi
  # The package's own unicorn.pc names /usr; this one names where the files are.
  libdir=$(find "$dir.new/usr/lib" -name libunicorn.so.2 -printf '%h\n' | head -n 1)
  libdir=$dir${libdir#"$dir.new"}
  mkdir -p "$dir.new/pkgconfig"
  cat >"$dir.new/pkgconfig/unicorn.pc" <<EOF
Name: unicorn
Description: Unicorn emulator engine, Debian $potlamp_unicorn_suite's libunicorn-dev $version unpacked here
Version: ${version%%-*}
libdir=$libdir
includedir=$dir/usr/include
Libs: -L\${libdir} -lunicorn
Libs.private: -lpthread -lm
Cflags: -I\${includedir}
EOF
  rm -rf "$dir" "$debs" && mv "$dir.new" "$dir"
}

potlamp_debian_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(TARGET_OF) $(COMPONENT) $(ORIGIN)' 2>/dev/null |
    awk '$2 == "deb" && $3 == "main" && $4 == "Debian" { print $1; exit }'
}

# Installs those of the Debian packages named that are missing.
potlamp_apt_install() {
  local wanted=("$@")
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
