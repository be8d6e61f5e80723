# Set-up, build and checks. `make demo` and `make test` install what is
# missing first, so both work on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build test test-unit test-asan test-tsan fuzz demo bench clean

all: build

deps:
	bash tools/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the normal build, then the sanitizer builds and the fuzzers.
test: test-unit test-asan test-tsan fuzz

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

demo: build
	bash tools/demo $(BUILD)

# The timing table (this plugin, the peer wahs, the floor), then callgrind's
# instruction counts per frame.
bench:
	bash tools/install-deps bench
	$(MAKE) build
	$(BUILD)/bench/murmel_bench
	bash bench/callgrind-counts $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-fuzz
