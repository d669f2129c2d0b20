# The user's door: `make run` and `make test` work on a fresh Debian 12 machine.

SHELL := /bin/bash
SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
TIDY_SOURCES = $(shell git ls-files 'src/*.cpp' 'bench/*.cpp')

.PHONY: setup run test test-release test-tsan test-asan format format-check tidy bench fuzz stress

setup:
	@scripts/bootstrap

run: setup
	@scripts/build release
	@build/release/src/app/norvane

test: setup test-release test-tsan test-asan format-check tidy
	@echo "make test: all configurations and style checks passed"

test-release test-tsan test-asan: test-%:
	@scripts/build $*
	@ctest --preset $*

format:
	@clang-format-19 -i $(SOURCES)

format-check:
	@clang-format-19 --dry-run --Werror $(SOURCES)

tidy: setup
	@scripts/build release
	@run-clang-tidy-19 -p build/release -quiet $(TIDY_SOURCES) >build/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' -A3 build/tidy.log; exit 1; }
