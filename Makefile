# Thin driver over the CMake build in build/. Every target first installs the
# Debian packages it needs that are missing (apt-get, through sudo when not root).
BUILD ?= build
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build run probe test package install bench clean

all: build

build:
	scripts/deps.sh build
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/deps.sh run
	$(MAKE) build
	scripts/run-program.sh $(BUILD) pinvolta

probe:
	scripts/deps.sh run
	$(MAKE) build
	scripts/run-program.sh $(BUILD) sdl_probe

test:
	scripts/deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# A .deb of the programs and their font, in $(PACKAGE_BUILD)/, built with
# Debian's hardening flags; PINVOLTA_MAINTAINER="Name <address>" sets its maintainer.
package:
	scripts/deps.sh package
	scripts/package.sh $(PACKAGE_BUILD)

# The same layout under $(PREFIX): PREFIX/bin/pinvolta and PREFIX/bin/sdl_probe,
# their manual pages, the session and its systemd unit.
install:
	$(MAKE) build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Start-up time and memory of the programs beside a minimal SDL program; the
# benchmark's own programs are built only here.
bench:
	scripts/deps.sh bench
	$(MAKE) build
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD) $(BOOT_BUILD)

# The package booted on virtual Debian 12 and 13 cabinets under QEMU (root);
# the bare images are kept in /var/cache/pinvolta/boot-roots. A booted
# machine takes two cores.
BOOT_BUILD ?= build-boot
BOOT_JOBS ?= $(shell n=$$(( $$(nproc) / 4 )); echo $$(( n > 0 ? n : 1 )))

.PHONY: test-boot

test-boot:
	scripts/deps.sh boot
	scripts/package.sh $(PACKAGE_BUILD)
	cmake -S tests/boot -B $(BOOT_BUILD) -DPINVOLTA_PACKAGE_DIR=$(abspath $(PACKAGE_BUILD))
	ctest --test-dir $(BOOT_BUILD) --output-on-failure --no-tests=error -j $(BOOT_JOBS)

# arm64: the programs cross-built with clang into $(ARM64_BUILD)/, run under
# qemu-user. Adds arm64 runtimes, cross tools and qemu beside the native
# packages, changing none of them; SDL's and SDL_ttf's arm64 -dev packages are
# unpacked into the build instead.
ARM64_BUILD ?= build-arm64
ARM64_DEV = $(abspath $(ARM64_BUILD))/arm64-dev

.PHONY: build-arm64 test-arm64 package-arm64 clean-arm64

build-arm64:
	scripts/deps.sh arm64 $(ARM64_DEV)
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DPINVOLTA_ARM64_DEV_ROOT=$(ARM64_DEV) -DPINVOLTA_TESTS=OFF -DPINVOLTA_I386=OFF
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target pinvolta sdl_probe font

test-arm64: build-arm64
	cmake -S tests/arm64 -B $(ARM64_BUILD)/tests -DPINVOLTA_ARM64_BUILD=$(abspath $(ARM64_BUILD))
	cd $(ARM64_BUILD)/tests && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The arm64 .deb in $(ARM64_BUILD)/, built and checked as the arm64.package
# test builds and checks it.
package-arm64: build-arm64
	DEBIAN_FONT=$$(sed -n 's/^PINVOLTA_FONT_SOURCE:FILEPATH=//p' $(ARM64_BUILD)/CMakeCache.txt) \
	  PACKAGE_ARCH=arm64 ARM64_DEV_ROOT=$(ARM64_DEV) PACKAGE_DIR=$(abspath $(ARM64_BUILD)) \
	  BUILD_DIR=$(abspath $(ARM64_BUILD)) TERM=xterm bash tests/e2e/package.sh

clean-arm64:
	rm -rf $(ARM64_BUILD) $(BOOT_ARM64_BUILD)

# The arm64 package booted on virtual arm64 cabinets of Debian 12 and 13
# under qemu-system-aarch64 (root), as make test-boot boots the amd64 one;
# the bare images are kept beside those.
BOOT_ARM64_BUILD ?= build-boot-arm64

.PHONY: test-boot-arm64

test-boot-arm64: package-arm64
	scripts/deps.sh boot-arm64
	cmake -S tests/boot -B $(BOOT_ARM64_BUILD) -DPINVOLTA_PACKAGE_DIR=$(abspath $(ARM64_BUILD)) -DPINVOLTA_BOOT_ARCH=arm64
	ctest --test-dir $(BOOT_ARM64_BUILD) --output-on-failure --no-tests=error -j $(BOOT_JOBS)
