# Cross-building for 64-bit ARM boards on a Debian machine:
#   sudo dpkg --add-architecture arm64 && sudo apt-get update
#   sudo apt-get install g++-aarch64-linux-gnu qemu-user libarchive-dev:arm64 zlib1g-dev:arm64 \
#     libncurses-dev:arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUILLDEX_TESTS=ON
#   cmake --build build-arm64 && ctest --test-dir build-arm64
# GoogleTest is built from Debian's sources (/usr/src/googletest); the tests run under
# qemu-aarch64 with the arm64 libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch: the arm64 libraries lie in /usr/lib/aarch64-linux-gnu, the headers are
# shared.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
# The emulator takes the arm64 C library that dpkg installed beside the host's (its loader is
# /lib/ld-linux-aarch64.so.1), so the library prefix is the root: the cross compiler's own
# copy in /usr/aarch64-linux-gnu, mixed with the multiarch libraries, hangs threads.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
set(ENV{QEMU_LD_PREFIX} /)
