# Thin driver over the CMake builds of CMakePresets.json, each in the folder of
# its preset. Every target first installs the Debian packages it needs that
# are missing (apt-get, through sudo when not root).
BUILD = build
SANITIZE_BUILD = build-sanitize
PACKAGE_BUILD = build-package
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build run probe test package install bench clean

all: build

build:
	scripts/deps.sh build
	cmake --preset default
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/deps.sh run
	$(MAKE) build
	scripts/run-program.sh $(BUILD) pinvolta

probe:
	scripts/deps.sh run
	$(MAKE) build
	scripts/run-program.sh $(BUILD) sdl_probe

# Every test in $(BUILD)/, then the unit tests and those labelled sanitized
# once more in $(SANITIZE_BUILD)/, built with the sanitizers.
test:
	scripts/deps.sh test
	$(MAKE) build
	cmake --preset sanitize
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --preset default -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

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
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(PACKAGE_BUILD) $(BOOT_BUILD) $(IMAGE_BUILD)

# The package booted on virtual Debian 12 and 13 cabinets under QEMU (root),
# each release's own build of it, made in a fresh root of the release unless
# BOOT_PACKAGES names a folder of them (RELEASE/pinvolta_*_amd64.deb), in
# the release's cabinet image, made afresh each run. An amd64 machine takes
# a core (its vCPUs share one TCG thread) and some 3 GB of memory.
BOOT_BUILD ?= build-boot
# boot_jobs CORES: how many machines of CORES cores each boot at once here.
boot_jobs = $(shell awk -v cores=$$(( $$(nproc) / $(1) )) '/^MemAvailable:/ { n = int($$2 / 3145728); \
  if (n > cores) n = cores; print (n > 0 ? n : 1) }' /proc/meminfo)
BOOT_JOBS ?= $(call boot_jobs,1)
BOOT_PACKAGES ?=
# CTest's selection of the boot tests, all by default: '-LE optional' leaves
# out the by-hand set-up and the speed boots, which CI runs apart.
BOOT_TESTS ?=

.PHONY: test-boot image

test-boot:
	scripts/deps.sh boot
	cmake -S tests/boot -B $(BOOT_BUILD) -DPINVOLTA_RELEASE_PACKAGES=$(if $(BOOT_PACKAGES),$(abspath $(BOOT_PACKAGES)))
	ctest --test-dir $(BOOT_BUILD) --output-on-failure --no-tests=error -j $(BOOT_JOBS) $(BOOT_TESTS)

# A disk image of a whole cabinet for RELEASE (bookworm, trixie) and ARCH
# (this machine's by default; amd64, arm64), in $(IMAGE_BUILD)/RELEASE/
# (another architecture's in RELEASE-ARCH/) (root): the release's own build
# of the package, made in a fresh root of it unless IMAGE_PACKAGE names a
# .deb of it; IMAGE_UNIT=console enables the console unit in place of the X
# one, and READ_ONLY=1 keeps the root from ever being written;
# ROOT_HASH=FILE gives root the password whose crypt(3) hash FILE holds
# (root is locked without).
# What keeps the cabinet current: MIRROR and SECURITY_MIRROR, the archives
# its apt sources name (this machine's by default); REPO_URI and
# REPO_PUBLIC_KEY, the package's own repository (make repo) and the file of
# its public key; REBOOT_TIME, when a reboot an upgrade asks for happens
# (HH:MM, or never); JOURNAL_URL, the systemd-journal-remote its journal
# goes to.
IMAGE_BUILD ?= build-image
RELEASE ?= bookworm
native_arch := $(shell dpkg --print-architecture)
ARCH ?= $(native_arch)
IMAGE_PACKAGE ?=
IMAGE_UNIT ?= x
READ_ONLY ?=
ROOT_HASH ?=
MIRROR ?=
SECURITY_MIRROR ?=
REPO_URI ?=
REPO_PUBLIC_KEY ?=
REBOOT_TIME ?=
JOURNAL_URL ?=
image_options = $(if $(filter console,$(IMAGE_UNIT)),--console) $(if $(READ_ONLY),--read-only) \
  $(if $(ROOT_HASH),--root-hash $(ROOT_HASH)) $(if $(MIRROR),--mirror $(MIRROR)) \
  $(if $(SECURITY_MIRROR),--security-mirror $(SECURITY_MIRROR)) $(if $(REPO_URI),--repository $(REPO_URI)) \
  $(if $(REPO_PUBLIC_KEY),--repository-key $(REPO_PUBLIC_KEY)) $(if $(REBOOT_TIME),--reboot-time $(REBOOT_TIME)) \
  $(if $(JOURNAL_URL),--journal-url $(JOURNAL_URL))
image_dir = $(IMAGE_BUILD)/$(RELEASE)$(if $(filter-out $(native_arch),$(ARCH)),-$(ARCH))

image:
	$(if $(IMAGE_PACKAGE),,scripts/release-package.sh $(RELEASE) $(image_dir)/package $(ARCH))
	scripts/cabinet-image.sh $(image_options) $(RELEASE) \
	  $(or $(IMAGE_PACKAGE),$(image_dir)/package/pinvolta_*_$(ARCH).deb) $(image_dir)

# The package's own signed apt repository, in $(REPO_DIR)/public (root):
# each release's own build for amd64 and arm64, made as make image makes
# them, published with reprepro (scripts/repo.sh), signed with the key
# REPO_KEY names or, without it, one made once and kept. Run again after a
# new version to publish it.
REPO_DIR ?= build-repo
REPO_RELEASES ?= bookworm trixie

.PHONY: repo

repo:
	scripts/deps.sh repo
	scripts/repo.sh build $(REPO_DIR) $(REPO_RELEASES)

# The cross builds, one for each architecture ARCH of cmake/cross-architectures
# (arm64): build-ARCH builds the programs with clang into build-ARCH/ (the
# preset ARCH), test-ARCH runs their end-to-end tests and the package test
# under qemu-user, package-ARCH builds the .deb and its .ddeb into
# build-ARCH/package/. They add ARCH runtimes, cross tools and qemu beside the
# native packages, changing none of them; SDL's and SDL_ttf's ARCH -dev
# packages are unpacked into build-ARCH/dev/ instead.
CROSS_ARCHS := $(shell sed -n 's/^\([a-z0-9]\{1,\}\) .*/\1/p' cmake/cross-architectures)
cross_dev = $(CURDIR)/build-$(1)/dev

define cross_rules
.PHONY: cross-deps-$(1) build-$(1) test-$(1) package-$(1) clean-$(1)
cross-deps-$(1):
	scripts/deps.sh cross $(1)
	scripts/cross-dev.sh $(1) $(call cross_dev,$(1))

build-$(1): cross-deps-$(1)
	cmake --preset $(1) -DPINVOLTA_CROSS_DEV_ROOT=$(call cross_dev,$(1))
	cmake --build build-$(1) -j $(JOBS) --target pinvolta sdl_probe font

test-$(1): build-$(1)
	cmake -S tests/cross -B build-$(1)/tests -DPINVOLTA_ARCH=$(1) -DPINVOLTA_CROSS_BUILD=$(CURDIR)/build-$(1)
	ctest --test-dir build-$(1)/tests --output-on-failure --no-tests=error -j $(JOBS)

package-$(1): cross-deps-$(1)
	DEB_HOST_ARCH=$(1) scripts/package.sh build-$(1)/package -DPINVOLTA_CROSS_DEV_ROOT=$(call cross_dev,$(1))

clean-$(1):
	rm -rf build-$(1)
endef
$(foreach arch,$(CROSS_ARCHS),$(eval $(call cross_rules,$(arch))))

# The arm64 package booted on virtual arm64 cabinets of Debian 12 and 13
# under qemu-system-aarch64 (root), as make test-boot boots the amd64 one:
# each release's own build of it (cross-built in a fresh root of the
# release), in the release's arm64 cabinet image, made afresh each run. An
# arm64 machine takes two cores, a TCG thread for each of its vCPUs.
BOOT_ARM64_BUILD ?= build-boot-arm64
BOOT_ARM64_JOBS ?= $(call boot_jobs,2)

.PHONY: test-boot-arm64 clean-boot-arm64

test-boot-arm64:
	scripts/deps.sh boot-arm64
	cmake -S tests/boot -B $(BOOT_ARM64_BUILD) -DPINVOLTA_BOOT_ARCH=arm64
	ctest --test-dir $(BOOT_ARM64_BUILD) --output-on-failure --no-tests=error -j $(BOOT_ARM64_JOBS)

clean-boot-arm64:
	rm -rf $(BOOT_ARM64_BUILD)
