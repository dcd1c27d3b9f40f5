# Torvane: the two entry points of the README, plus the developer's extras.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# What a user runs; everything else in the tree is for the tests.
PROGRAMS   := torvane torvane-cli torvane-sim

.PHONY: deps deps-program deps-deb build demo-build demo test test-usb test-deb deb test-unit test-asan bench fuzz clean

# Everything: the programs, the tests, the benchmarks, the fuzzers.
deps:
	@scripts/install-deps.sh all

# Only what the programs need to build and run.
deps-program:
	@scripts/install-deps.sh program

# What make deb needs: the programs' build packages and debhelper.
deps-deb:
	@scripts/install-deps.sh deb

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone, without the tests: the window comes up within seconds of a fresh clone.
demo-build: deps-program
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# The simulated network unless the user chose a cable.
demo: demo-build
	cd examples && TORVANE_CABLE=$${TORVANE_CABLE:-sim} ../$(BUILD)/torvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DBUILD_TESTING=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The cable path through a real USB stack: a QEMU guest with an emulated FTDI chip.
test-usb: build
	tests/usb/run.sh $(BUILD)

# The Debian package: $(BUILD)/deb/torvane_VERSION_ARCH.deb, built by debhelper from debian/.
deb: deps-deb
	JOBS=$(JOBS) scripts/build-deb.sh $(BUILD)/deb

# The package checked by lintian, then installed, used and purged in a clean Debian system.
test-deb: deb
	@scripts/install-deps.sh deb-test
	tests/deb/run.sh $(BUILD)/deb

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-bench.sh build-bench

fuzz: deps
	scripts/run-fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
