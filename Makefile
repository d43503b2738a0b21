# Quick start: `make run` (the program against the bundled local marketplace) and `make test`.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake g++ make pkg-config qt6-base-dev libcurl4-openssl-dev zlib1g-dev libicu-dev \
            libssl-dev libgtest-dev libgmock-dev libcpp-httplib-dev fonts-wqy-microhei xvfb xauth \
            libsqlite3-dev libsoci-dev libpq-dev postgresql libxlsxwriter-dev desktop-file-utils appstream dpkg-dev file \
            libcli11-dev nlohmann-json3-dev python3 clang libfuzzer-14-dev libclang-rt-14-dev tzdata \
            libsecret-1-dev qt6-svg-dev dbus-daemon qt6-translations-l10n

# Only the soak run needs it, not make test.
SOAK_PACKAGES := stress-ng

.PHONY: all deps configure build test fuzz soak run dist-build install package bench format clean

all: build

# Installs only what is missing, so a second call is quick and needs no network.
deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DDELIST_SANITIZE=ON \
	  -DDELIST_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Most tests wait on sockets and child processes more than they compute: two per core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600
	$(MAKE) fuzz

# The whole suite SOAK_RUNS times (default 3) with every core kept busy; prints each failing test
# with its count. Run it before submitting a change that touches tests.
SOAK_RUNS ?= 3
soak: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(SOAK_PACKAGES)"
	./tools/soak-tests.sh -n $(SOAK_RUNS) -b $(BUILD) -j $(TEST_JOBS)

# The fuzz targets, built with clang in a folder of their own and run for a bounded time each
# (FUZZ_SECONDS) from the seed corpus in tests/fuzz/corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10
fuzz: deps
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
	  -DCMAKE_BUILD_TYPE=Debug -DDELIST_FUZZ=ON -DDELIST_WERROR=ON -DDELIST_BUILD_SHELL=OFF \
	  -DDELIST_BUILD_CLI=OFF -DDELIST_BUILD_TESTS=OFF -DDELIST_INSTALL=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && DELIST_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j $(JOBS)

# An optimised program without sanitizers, in a build folder of its own; only the window and
# the local marketplace before it opens, so a first start need not wait for the tests or for
# delist-cli (run-local.sh builds that in the background while the window is open).
RUN_BUILD ?= build-run
run: deps
	@[ -f $(RUN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RUN_BUILD) -j $(JOBS) --target delist market-sim
	@./tools/run-local.sh $(RUN_BUILD)

# The installed program and its package come from an optimised build without tests.
# `make install PREFIX=/opt/delist DESTDIR=/tmp/stage` honours both.
DIST_BUILD ?= build-dist
PREFIX ?= /usr/local
dist-build: deps
	@[ -f $(DIST_BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=Release -DDELIST_BUILD_TESTS=OFF
	cmake --build $(DIST_BUILD) -j $(JOBS)

install: dist-build
	DESTDIR="$(DESTDIR)" cmake --install $(DIST_BUILD) --prefix $(PREFIX)

package: dist-build
	cd $(DIST_BUILD) && cpack -G DEB

# Timings come from an optimised build without sanitizers, in a build folder of their own.
BENCH_BUILD ?= build-bench
# The window keeps every read: the benchmark's go to its build folder, not the user's history.
bench: deps
	@[ -f $(BENCH_BUILD)/CMakeCache.txt ] || cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target read_bench rows_file_bench window_read_bench \
	  rank_bench
	$(BENCH_BUILD)/bench/read_bench
	$(BENCH_BUILD)/bench/rows_file_bench
	$(BENCH_BUILD)/bench/rank_bench
	QT_QPA_PLATFORM=offscreen DELIST_DATA_DIR=$(BENCH_BUILD)/bench-data $(BENCH_BUILD)/bench/window_read_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(RUN_BUILD) $(DIST_BUILD) $(FUZZ_BUILD)
