# Cross build for another Debian architecture, PINVOLTA_ARCH, a row of
# cmake/cross-architectures (the arm64 preset sets it):
#   cmake --preset arm64 -DPINVOLTA_CROSS_DEV_ROOT=/path/to/unpacked-dev
# Clang with lld rather than Debian's g++-TRIPLET, which conflicts with
# gcc-multilib and so would take away the i386 build. Clang finds the C and
# C++ libraries of the *-ARCH-cross packages under /usr/TRIPLET.
set(PINVOLTA_ARCH "" CACHE STRING "Debian architecture to build for (cmake/cross-architectures)")
# pkg-config reads only the architecture's .pc files. SDL's and SDL_ttf's
# -dev packages of another architecture cannot be installed beside the build
# machine's, so they are unpacked into a folder of their own,
# PINVOLTA_CROSS_DEV_ROOT (scripts/cross-dev.sh), which pkg-config then
# prefixes to the paths in them; without it, the .pc files are those of -dev
# packages installed at their multiarch place.
set(PINVOLTA_CROSS_DEV_ROOT "" CACHE PATH "Folder holding the unpacked -dev packages of SDL 1.2 and SDL_ttf of PINVOLTA_ARCH")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PINVOLTA_ARCH PINVOLTA_CROSS_DEV_ROOT)

include(${CMAKE_CURRENT_LIST_DIR}/cross_architecture.cmake)
cross_architecture("${PINVOLTA_ARCH}" cross)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_CPU})
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${cross_CLANG_TARGET})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${cross_CLANG_TARGET})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_TRIPLET})
# binutils' strip and objcopy know only the build machine's formats (Debian
# package llvm): llvm-objcopy also splits the debug information off for the
# package's pinvolta-dbgsym.
find_program(CMAKE_STRIP llvm-strip REQUIRED)
find_program(CMAKE_OBJCOPY llvm-objcopy REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_QEMU} -L /)

set(ENV{PKG_CONFIG_LIBDIR} ${PINVOLTA_CROSS_DEV_ROOT}/usr/lib/${cross_TRIPLET}/pkgconfig:${PINVOLTA_CROSS_DEV_ROOT}/usr/share/pkgconfig)
if(PINVOLTA_CROSS_DEV_ROOT)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PINVOLTA_CROSS_DEV_ROOT})
endif()

# The unpacked -dev files serve the link only: the programs find the installed
# libraries of the architecture as its own system's would, with no run path
# into the build.
set(CMAKE_SKIP_BUILD_RPATH ON)
