# Thin driver over the CMake build in build/. Every target first installs the
# Debian packages it needs that are missing (apt-get, through sudo when not root).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test clean

all: build

build:
	scripts/deps.sh build
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/deps.sh run
	$(MAKE) build
	scripts/run-program.sh $(BUILD) pinvolta

test:
	scripts/deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
