# The two commands of the README: `make run` and `make test`.
BUILD   ?= build
TYPE    ?= Debug
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD) $(JOBS)

run: build
	@bash scripts/run-demo.sh $(BUILD)

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCH=ON -DCORVANEL_WERROR=OFF >/dev/null
	@cmake --build build-bench --parallel $(JOBS)

clean:
	@rm -rf $(BUILD) build-bench
