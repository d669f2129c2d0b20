# The user's door: `make run` and `make test` work on a fresh Debian 12 machine.

SHELL := /bin/bash
SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
TIDY_SOURCES = $(shell git ls-files 'src/*.cpp' 'bench/*.cpp')

.PHONY: setup run test test-release test-tsan test-asan stress model-check fuzz format format-check tidy bench

setup:
	@scripts/bootstrap

# Builds the program alone, not the tests or the benchmark; its standard output
# is the program's lines and nothing else.
run: setup
	@scripts/build release norvane
	@build/release/src/app/norvane

# Each phase says when it starts and how long it took.
test: setup test-release test-tsan test-asan
	@scripts/phase "stress" $(MAKE) --no-print-directory stress
	@scripts/phase "style" $(MAKE) --no-print-directory format-check tidy
	@echo "make test: all configurations and style checks passed"

test-release test-tsan test-asan: test-%:
	@scripts/phase "building $*" scripts/build $*
	@scripts/phase "testing $*" ctest --preset $*

# The whole program, run many times under the sanitizers, valgrind and one CPU.
stress: setup
	@scripts/build release
	@scripts/build tsan
	@scripts/build asan
	@scripts/stress

# The memory-model check with two preemptions per schedule: about two minutes.
model-check: setup
	@scripts/build release
	@build/release/tests/verify/ring_model_check --deep

# Fuzzes the ring for FUZZ_SECONDS (default 300), growing a corpus under build/.
FUZZ_SECONDS ?= 300
fuzz: setup
	@scripts/build asan
	@mkdir -p build/fuzz-corpus
	@build/asan/tests/verify/spsc_ring_fuzz -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 build/fuzz-corpus tests/verify/corpus

# The benchmark: a table on standard output, every figure in docs/bench/results.json
# and the latency chart in docs/bench/latency.png. CPUS="2 3" pins its two threads.
CPUS ?=
bench: setup
	@scripts/build release
	@build/release/bench/norvane_bench --out build/bench $(CPUS)
	@mkdir -p docs/bench
	@cp build/bench/results.json docs/bench/results.json
	@gnuplot -e "dir='build/bench'; out='docs/bench/latency.png'" bench/latency.gp
	@echo "Chart written to docs/bench/latency.png"

format:
	@clang-format-19 -i $(SOURCES)

format-check:
	@clang-format-19 --dry-run --Werror $(SOURCES)

tidy: setup
	@scripts/build release
	@run-clang-tidy-19 -p build/release -quiet $(TIDY_SOURCES) >build/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' -A3 build/tidy.log; exit 1; }
