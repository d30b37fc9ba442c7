# Zindle: `make run` builds and opens the app against the local service;
# `make test` builds and runs every test. Both install what is missing first.
# `make bench` builds and runs the benchmarks; `make extras` builds the benchmarks and
# the gallery without running them.

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build program run test bench extras clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

# The default build: the program, the local service and every test.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zindle zindle-devserver

run: program
	@bash scripts/run.sh $(BUILD)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches zindle zindle-devserver
	@bash scripts/bench.sh $(BUILD)

extras: configure
	@cmake --build $(BUILD) -j $(JOBS) --target extras

clean:
	rm -rf $(BUILD)
