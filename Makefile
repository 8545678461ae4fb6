# The two commands: `make test` and `make run`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: test run bench deps configure build install package clean

deps:
	@scripts/deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Then the same suite under ASan+UBSan (build-asan), then each fuzzer for a bounded time.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@JOBS=$(JOBS) scripts/sanitize build-asan
	@JOBS=$(JOBS) scripts/fuzz

run: build
	@$(BUILD)/zerkol

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZERKOL_TESTS=OFF -DZERKOL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks
	@bench/run build-bench

# `make install PREFIX=/usr DESTDIR=/tmp/stage` stages a tree the way distributions do.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package and its debug symbols land in build-deb/, built by
# dpkg-buildpackage from a copy of the tree.
package: deps
	@JOBS=$(JOBS) scripts/package build-deb

# The program as a web page in build-web/; serve-web shows it on http://127.0.0.1:8080/.
.PHONY: web serve-web test-web
web:
	@scripts/deps web
	@JOBS=$(JOBS) scripts/web-build build-web

serve-web: web
	@scripts/web-serve build-web

test-web: web
	@JOBS=$(JOBS) scripts/web-test build-web

# The page's own benchmark beside the desktop's figures, in the same run.
.PHONY: bench-web
bench-web:
	@scripts/deps web
	@scripts/deps
	@JOBS=$(JOBS) scripts/web-bench build-web

# The Windows program, cross-built: build-windows/zerkol-<version>-windows-x64.zip.
# The first run builds a static Qt for it into ~/.cache/zerkol (some minutes).
.PHONY: windows test-windows
windows:
	@JOBS=$(JOBS) scripts/windows build

# The same, then its tests and the program itself under Wine.
test-windows:
	@JOBS=$(JOBS) scripts/windows test

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz build-deb build-web build-windows
