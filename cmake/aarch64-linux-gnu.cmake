# Cross build for 64-bit Arm (Debian arm64) from another Debian architecture:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DPINVOLTA_ARM64_DEV_ROOT=/path/to/unpacked-dev
# Clang with lld rather than Debian's g++-aarch64-linux-gnu, which conflicts
# with gcc-multilib and so would take away the i386 build. Clang finds the C
# and C++ libraries of the *-arm64-cross packages under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
# binutils' strip and objcopy know only the build machine's formats (Debian
# package llvm): llvm-objcopy also splits the debug information off for the
# package's pinvolta-dbgsym.
find_program(CMAKE_STRIP llvm-strip REQUIRED)
find_program(CMAKE_OBJCOPY llvm-objcopy REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

# pkg-config reads only arm64 .pc files. SDL's and SDL_ttf's arm64 -dev
# packages cannot be installed beside the build machine's, so they are
# unpacked into a folder of their own, PINVOLTA_ARM64_DEV_ROOT, which
# pkg-config then prefixes to the paths in them; without it, the .pc files are
# those of arm64 -dev packages installed at their multiarch place.
set(PINVOLTA_ARM64_DEV_ROOT "" CACHE PATH "Folder holding the unpacked arm64 -dev packages of SDL 1.2 and SDL_ttf")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PINVOLTA_ARM64_DEV_ROOT)
set(ENV{PKG_CONFIG_LIBDIR} ${PINVOLTA_ARM64_DEV_ROOT}/usr/lib/${triple}/pkgconfig:${PINVOLTA_ARM64_DEV_ROOT}/usr/share/pkgconfig)
if(PINVOLTA_ARM64_DEV_ROOT)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PINVOLTA_ARM64_DEV_ROOT})
endif()

# The unpacked -dev files serve the link only: the programs find the installed
# arm64 libraries as an arm64 system's would, with no run path into the build.
set(CMAKE_SKIP_BUILD_RPATH ON)
