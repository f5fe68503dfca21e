# The two commands of the README:
#   make run   installs what is missing, builds, starts Quibnet (tray with a display, daemon without)
#   make test  installs what is missing, builds the normal and the sanitizer builds, runs every test
#              (the formatting check of the tracked C++ sources among them)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test run bench format format-check clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIBNET_SANITIZE=ON \
		-DQUIBNET_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)

test: build build-asan
	@bash scripts/run-tests.sh $(BUILD_DIR) $(ASAN_DIR)

run: build
	@bash scripts/run.sh $(BUILD_DIR) $(ARGS)

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Also a case of `make test` (format.clang_format).
format-check:
	@bash scripts/check-format.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
