# The user's door: `make run` and `make test` work on a fresh Debian 12 machine.

SHELL := /bin/bash
SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
TIDY_SOURCES = $(shell git ls-files 'src/*.cpp' 'bench/*.cpp')

.PHONY: setup run test test-release test-tsan test-asan stress model-check fuzz format format-check tidy bench bench-variants bench-publish trace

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

# The benchmark: the ring against the queues a user would pick instead, the
# logger and the pipeline; tables on standard output, every figure and the
# chart under build/bench/. CPUS="2 3" pins its two threads. The tree stays
# clean: bench-publish copies what the README shows into docs/bench/.
CPUS ?=
bench: setup
	@scripts/build release norvane_bench
	@build/release/bench/norvane_bench --out build/bench $(CPUS)
	@gnuplot -e "dir='build/bench'; out='build/bench/chart.png'" bench/chart.gp
	@echo "Chart written to build/bench/chart.png" >&2

# The same with the ring's variants, the waits table and the logger's pieces,
# on which the performance account rests; under build/bench-variants/.
bench-variants: setup
	@scripts/build release norvane_bench
	@build/release/bench/norvane_bench --variants --out build/bench-variants $(CPUS)
	@gnuplot -e "dir='build/bench-variants'; out='build/bench-variants/chart.png'" bench/chart.gp
	@echo "Chart written to build/bench-variants/chart.png" >&2

# Publishes the last `make bench` and `make trace` into docs/bench/.
bench-publish:
	@test -f build/bench/results.json || { echo "run make bench first" >&2; exit 1; }
	@test -f build/trace/timeline.png || { echo "run make trace first" >&2; exit 1; }
	@mkdir -p docs/bench
	@cp build/bench/results.json build/bench/chart.png build/trace/timeline.png docs/bench/
	@echo "Published into docs/bench/" >&2

# One run of the program's own pipeline recorded step by step: a trace that a
# trace viewer opens, build/trace/trace.json, and build/trace/timeline.png.
trace: setup
	@scripts/build release norvane_trace
	@mkdir -p build/trace
	@build/release/bench/norvane_trace build/trace
	@gnuplot -e "dir='build/trace'; out='build/trace/timeline.png'" bench/timeline.gp
	@echo "Trace written to build/trace/trace.json, timeline to build/trace/timeline.png" >&2

format:
	@clang-format-19 -i $(SOURCES)

format-check:
	@clang-format-19 --dry-run --Werror $(SOURCES)

tidy: setup
	@scripts/build release
	@run-clang-tidy-19 -p build/release -quiet $(TIDY_SOURCES) >build/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' -A3 build/tidy.log; exit 1; }
