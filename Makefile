# Two commands do all set-up: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench

.PHONY: run online test check lint bench fuzz build deps deps-run clean package format format-check include-check nat-matrix

# What playing needs (the compiler, the build tools, the libraries); `deps` adds what the tests,
# lint, the benchmarks and the fuzz targets need.
deps-run:
	@scripts/install-deps run
deps:
	@scripts/install-deps test

build: deps-run
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_WERROR=OFF \
		-DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	@scripts/run-game $(RELEASE_DIR)/zandokai $(ARGS)

# A local master and two windowed games with two profiles and two accounts: host in one, join
# in the other. The master stops when both games have closed.
online: build
	@scripts/play-online $(RELEASE_DIR) $(ARGS)

# The Debian package from the Release tree: $(RELEASE_DIR)/zandokai_<version>_<arch>.deb.
package: build
	@cd $(RELEASE_DIR) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(RELEASE_DIR)/zandokai_*.deb

# The package comes first: a test unpacks it and runs the programs it holds.
test: deps package
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON -DZK_WERROR=ON \
		-DZK_PACKAGE_DIR=$(CURDIR)/$(RELEASE_DIR) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# The layout's include rules: runtime and game layers (docs/runtime.md, docs/game.md), no game
# header in the runtime, no SDL, GL, Bullet or ENet in the game, none of them in the daemons.
include-check:
	@scripts/check-includes

# The quick labels (unit, scene) while working: no child processes, no root, no package, so
# no Release tree either. `make test` runs everything.
CHECK_LABELS ?= ^(unit|scene)$$
check: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON -DZK_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) -L '$(CHECK_LABELS)'

# Every host × client pair of the namespace matrix plays a match (root; see scripts/nat-matrix).
nat-matrix: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON -DZK_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@scripts/nat-matrix $(TEST_DIR)

# clang-tidy's bug-finding checks (.clang-tidy) over the game's sources and the benchmarks, with
# the compile commands of a tree of their own (configured only, never built), so that the
# test tree is not reconfigured with the benchmarks on; any finding fails.
LINT_DIR := build/lint
lint: deps include-check
	@cmake -S . -B $(LINT_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=OFF -DZK_BENCH=ON \
		-DZK_WERROR=ON >/dev/null
	@run-clang-tidy -p $(LINT_DIR) -j $(JOBS) -quiet "$(CURDIR)/src/" "$(CURDIR)/bench/" >$(LINT_DIR)/clang-tidy.log 2>&1 || \
		{ grep -E "(warning|error):" -A3 $(LINT_DIR)/clang-tidy.log; echo "lint: clang-tidy found the above"; exit 1; }
	@echo "lint: clang-tidy found nothing"

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON -DZK_WERROR=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_DIR)

# Every fuzz/*.cpp as a libFuzzer target, each run for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz: deps
	@JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

# clang-format with the repository's .clang-format over every tracked C++ file; format-check
# changes nothing and fails on the first file that differs (CI runs it).
CLANG_FORMAT ?= clang-format-14
format: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) -i
format-check: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) --dry-run --Werror || \
		{ echo "format-check: run 'make format' and commit the result"; exit 1; }
	@echo "format-check: every file is formatted"

clean:
	rm -rf build
