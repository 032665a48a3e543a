# Two commands are the contract: `make run` and `make test`. Everything else is a helper.
BUILD ?= build
JOBS ?= 2
DEMO := $(BUILD)/demo.bin
# The engine and CLI tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= build-asan
# The libFuzzer targets of fuzz/, built with clang, each run for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-asan asan bench clean demo fuzz fuzz-corpus package package-check

all: build

deps:
	@scripts/ensure-deps.sh

# ccache, when the machine has it, makes rebuilds of other checkouts of the tree cheap.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/bin/quillon-cli make-demo $(DEMO)

run: demo
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "No display found: starting Quillon under Xvfb (set DISPLAY to use your own)."; \
	  xvfb-run -a $(BUILD)/bin/quillon $(DEMO); \
	else \
	  $(BUILD)/bin/quillon $(DEMO); \
	fi

test: build asan
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan

# -O1 keeps the instrumented build quick to compile and the tests quick to run.
$(ASAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g1" \
	  -DQUILLON_SANITIZE=ON -DQUILLON_ENGINE_ONLY=ON $(LAUNCHER)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLON_FUZZ=ON $(LAUNCHER)

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Writes the seed inputs in fuzz/corpus anew from the engine's own writers and the test builders.
fuzz-corpus: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target make_corpus
	$(FUZZ_BUILD)/bin/make_corpus fuzz/corpus

# A Debian package of the installed tree, quillon_<version>_amd64.deb in this folder:
# `sudo apt install ./quillon_*.deb` installs it with what it needs.
package: build
	cd $(BUILD) && cpack -G DEB
	cp $(BUILD)/quillon_*_amd64.deb .

# lintian on the package, then an install and a run in a clean Debian 12 root (minutes, and the
# network to the Debian mirror; not a part of `make test`).
package-check: package
	scripts/package-check.sh $$(ls -t quillon_*_amd64.deb | head -1)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillon-bench
	$(BUILD)/bin/quillon-bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json
	scripts/bench-table.py $(BUILD)/bench.json README.md

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
