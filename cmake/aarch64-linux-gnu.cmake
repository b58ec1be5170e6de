# Cross build of the host program and its suites for aarch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 libraries of a multiarch install (libre2-dev:arm64,
# libgtest-dev:arm64, ...). Programs run under qemu-user, so ctest runs the suites on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)

# The programs run on the multiarch arm64 libraries (/lib/aarch64-linux-gnu), loader included.
# Not with -L /usr/aarch64-linux-gnu: the cross compiler's copy of the C library there can be an
# older build than libc6:arm64, and its loader with the newer libc hangs every fork().
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# pkg-config finds the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# GCC 12 for aarch64 reports a false -Wrestrict inside libstdc++ for `"'" + std::string`
# (GCC bug 105329, fixed in GCC 13); the x86-64 compiler does not.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
