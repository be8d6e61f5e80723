# Set-up, build and checks. `make demo` and `make test` install what is
# missing first, so both work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

BUNDLE = tovik-murmel.lv2
# Where `make install` puts the bundle: the user's LV2 folder, or the
# system's under PREFIX (with DESTDIR before it when staging a package).
ifdef PREFIX
LV2_DIR = $(DESTDIR)$(PREFIX)/lib/lv2
else
LV2_DIR = $(DESTDIR)$(HOME)/.lv2
endif

.PHONY: all deps build test test-unit test-asan test-tsan fuzz test-arm64 demo plots readme bench install uninstall clean

all: build

deps:
	bash tools/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build, then the sanitizer builds, the fuzzers and
# the 64-bit ARM build.
test: test-unit test-asan test-tsan fuzz test-arm64

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build-asan -DMURMEL_SANITIZER=address,undefined -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE no-sanitizer

test-tsan: deps
	cmake -S . -B build-tsan -DMURMEL_SANITIZER=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L concurrency

fuzz: deps
	bash tools/run-fuzzers

# Cross-built for 64-bit ARM and run under qemu-aarch64 (the toolchain file
# makes CTest and the .ttl generator go through the emulator). A machine that
# cannot get the tools fails here with one line rather than skipping.
ARM64_NEEDS = /usr/bin/aarch64-linux-gnu-g++ /usr/bin/qemu-aarch64 \
  /usr/lib/aarch64-linux-gnu/pkgconfig/lilv-0.pc /usr/lib/aarch64-linux-gnu/libgtest.a
test-arm64: deps
	@bash tools/install-deps arm64 >&2 || true
	@for f in $(ARM64_NEEDS); do [ -e $$f ] || { \
	  echo "test-arm64: FAILED, $$f is missing (install-deps arm64 needs root and Debian's arm64 archive)"; \
	  exit 1; }; done
	cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build build-arm64 -j $(JOBS)
	ctest --test-dir build-arm64 --output-on-failure -j $(JOBS)

demo: build
	bash tools/demo $(BUILD)

# Response plots and spectrograms into plots-out/; the two the README shows
# are copied to doc/.
plots: demo
	PYTHONPATH=tools /usr/bin/python3 tools/plots.py $(BUILD) demo-out plots-out
	cp plots-out/response-defaults.png plots-out/spectrogram-demo-lfo-sweep.png doc/

# The README's tables of controls and presets, from the tables in params/.
readme: build
	$(BUILD)/tools/readme_tables --update README.md

# The bundle is replaced as a whole, so no file of an older version stays;
# links in the build's bundle are copied as the files they point to.
install: build
	rm -rf "$(LV2_DIR)/$(BUNDLE)"
	mkdir -p "$(LV2_DIR)"
	cp -RL $(BUILD)/$(BUNDLE) "$(LV2_DIR)/"

uninstall:
	rm -rf "$(LV2_DIR)/$(BUNDLE)"

# The timing table (this plugin, the peer wahs, the floor), then callgrind's
# instruction counts per frame.
bench:
	bash tools/install-deps bench
	$(MAKE) build
	bash bench/callgrind-counts $(BUILD) > $(BUILD)/bench/instructions.md
	$(BUILD)/bench/murmel_bench --instructions $(BUILD)/bench/instructions.md

clean:
	rm -rf build build-asan build-tsan build-fuzz build-arm64 demo-out plots-out
