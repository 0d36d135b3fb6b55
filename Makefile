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

# Start-up time and memory of the programs beside a minimal SDL program.
bench:
	scripts/deps.sh bench
	$(MAKE) build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
