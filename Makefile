# Two commands are the contract: `make run` and `make test`. Everything else is a helper.
BUILD ?= build
JOBS ?= 2
DEMO := $(BUILD)/demo.bin

.PHONY: all deps configure build run test bench clean demo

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

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillon-bench
	$(BUILD)/bin/quillon-bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json
	scripts/bench-table.py $(BUILD)/bench.json README.md

clean:
	rm -rf $(BUILD)
