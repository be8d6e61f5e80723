# Set-up, build and checks. `make demo` and `make test` install what is
# missing first, so both work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
# How long each fuzz target runs in `make fuzz`, in seconds.
FUZZ_SECONDS ?= 30

BUNDLE = tovik-murmel.lv2
# Where `make install` puts the bundle: the user's LV2 folder, or the
# system's under PREFIX (with DESTDIR before it when staging a package).
ifdef PREFIX
LV2_DIR = $(DESTDIR)$(PREFIX)/lib/lv2
INSTALL_ARGS = --prefix "$(PREFIX)"
else
LV2_DIR = $(DESTDIR)$(HOME)/.lv2
INSTALL_ARGS = --prefix "$(HOME)" --component user
endif

.PHONY: all deps build test test-unit test-asan test-tsan fuzz test-arm64 demo plots readme bench bench-editor install uninstall clean

all: build

deps:
	bash tools/install-deps

# The builds are the presets of CMakePresets.json: normal (into BUILD), asan,
# tsan, fuzz and arm64.
build: deps
	cmake --preset normal -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build, then the sanitizer builds, the fuzzers and
# the 64-bit ARM build.
test: test-unit test-asan test-tsan fuzz test-arm64

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The libFuzzer targets, each for FUZZ_SECONDS from its seed corpus.
fuzz: deps
	cmake --preset fuzz -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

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
	cmake --preset arm64
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS)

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

# cmake --install replaces the bundle as a whole (and honours DESTDIR).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(INSTALL_ARGS)

uninstall:
	rm -rf "$(LV2_DIR)/$(BUNDLE)"

# The timing table (this plugin, the peer wahs, the floor), then callgrind's
# instruction counts per frame.
bench:
	bash tools/install-deps bench
	$(MAKE) build
	bash bench/callgrind-counts $(BUILD) > $(BUILD)/bench/instructions.md
	$(BUILD)/bench/murmel_bench --instructions $(BUILD)/bench/instructions.md

# What an open editor costs (first paint, memory, CPU idle, with the LFO and
# while dragging), side by side with the peers' editors in jalv, on a private
# X server and JACK server. Takes about 15 minutes; `bench/editor/bench_editor.py
# --help` for shorter runs.
bench-editor:
	bash tools/install-deps bench
	$(MAKE) build
	/usr/bin/python3 bench/editor/bench_editor.py --build $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-arm64 demo-out plots-out
