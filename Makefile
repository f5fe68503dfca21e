# The two commands of the README:
#   make run   installs what is missing, builds, starts Quibnet (tray with a display, daemon without)
#   make test  installs what is missing, builds the normal and the sanitizer builds, runs every test
#              (the formatting check of the tracked C++ sources among them)
# Besides them: make deb  builds the Debian packages into build-deb/ (scripts/build-debs.sh)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEB_DIR ?= build-deb

.PHONY: all deps build build-asan test run bench deb format format-check clean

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

# dpkg-buildpackage -us -uc -b in a copy of the work tree, then lintian; needs the packaging tools
# and the build dependencies (the script names what is missing).
deb:
	@bash scripts/build-debs.sh $(DEB_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Also a case of `make test` (format.clang_format).
format-check:
	@bash scripts/check-format.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
