# The user's door: `make run` and `make test` work on a fresh Debian 12 machine.

SHELL := /bin/bash
SOURCES = $(shell git ls-files '*.cpp' '*.hpp')

.PHONY: setup run test deb test-deb test-release test-tsan test-asan stress model-check fuzz format format-check tidy bench bench-variants bench-publish trace

setup:
	@scripts/bootstrap

# Builds the program alone, not the tests or the benchmark; its standard output
# is the program's lines and nothing else.
run: setup
	@scripts/build release norvane
	@build/release/src/app/norvane

# Every check, in phases that run side by side wherever one does not need
# another's result: the three builds one after another, each build's tests and
# stress runs as soon as it is ready, the package's cases once the release build
# is, the format and tidy checks from the start (tidy needs only the release
# build's compile commands).
# Each phase says when it starts and how long it took and writes its output to
# build/logs/PHASE.log, printed if it fails; the end gives every phase's time and
# the total.
TEST_PHASES = test-phase-run-release test-phase-run-tsan test-phase-run-asan \
  test-phase-quick-bench test-phase-stress-release test-phase-stress-tsan test-phase-stress-asan \
  test-phase-package test-phase-format test-phase-tidy
.PHONY: $(TEST_PHASES) test-phase-configure test-phase-build-release test-phase-build-tsan
.PHONY: test-phase-build-asan
test: setup
	@rm -rf build/logs && mkdir -p build/logs && : >build/logs/times
	@start=$$SECONDS; status=0; \
	PHASE_TIMES=build/logs/times $(MAKE) --no-print-directory -j8 $(TEST_PHASES) || status=$$?; \
	echo "make test: phases, side by side where they overlap (time, processor time):"; \
	awk -F'\t' '{ printf "  %-19s %4d s %5d s\n", $$1, $$2, $$3 }' build/logs/times; \
	if ((status != 0)); then \
	  echo "make test: FAILED after $$((SECONDS - start)) s" >&2; exit "$$status"; \
	fi; \
	echo "make test: all configurations and style checks passed in $$((SECONDS - start)) s"

# The phases of `make test`. Each build configures its own directory; the release
# one is configured first, alone, since tidy reads its compile commands while it
# builds. The builds, one after another, and then the tests and stress they allow,
# are the longest chain. Two compilers that share a processor each take more
# processor time than they would one after the other, their caches refilled at
# every switch, so a build runs one job per processor (scripts/build) and tidy
# runs in the idle scheduling class: it takes only the processor time that
# everything else leaves, and has the processors to itself once the builds are
# done. The package's cases (tests/package), run apart from the release build's
# other tests for that reason, run at a lower priority too, but a nice one: they
# run programs under a time limit, which the idle class could starve them past.
# Configuring and compiling projects of their own is nearly all they do, and
# nothing waits for them.
# Stress runs nicer still than the package's cases: the program's stages wait by
# yielding, which takes any processor time that is free, and beside the builds it
# would take theirs without going any faster. A run is mostly the program
# sleeping between its ticks, so even at that priority each build's series ends
# about when the next build does.
test-phase-configure:
	@scripts/phase --log build/logs/configure-release.log "configuring release" \
	  scripts/build --configure release
# The release build's tests run in two phases side by side, and each ctest lists
# the GoogleTest cases of a program newer than its list when it starts: listed
# once here, before either, neither reads a list the other is writing.
test-phase-build-release: test-phase-configure
	@scripts/phase --log build/logs/build-release.log "building release" \
	  bash -c 'scripts/build release && ctest --preset release -N >/dev/null'
test-phase-build-tsan: test-phase-build-release
	@scripts/phase --log build/logs/build-tsan.log "building tsan" scripts/build tsan
test-phase-build-asan: test-phase-build-tsan
	@scripts/phase --log build/logs/build-asan.log "building asan" scripts/build asan
test-phase-run-release test-phase-run-tsan test-phase-run-asan: test-phase-run-%: test-phase-build-%
	@scripts/phase --log build/logs/test-$*.log "testing $*" \
	  ctest --preset $* --label-exclude 'package|quick-bench'
# The benchmark's quick runs spin, and a spinning side that shares its CPU with
# a build burns its time slice waiting for one that is not running: beside the
# builds they took several times their own processor time, and the builds'.
# Once the last build is done, they share the processors with tidy and the
# package's cases alone, both of a lower priority.
test-phase-quick-bench: test-phase-build-asan
	@scripts/phase --log build/logs/quick-bench.log "quick benchmark" \
	  ctest --preset release --label-regex quick-bench --no-tests=error
test-phase-package: test-phase-build-release
	@scripts/phase --log build/logs/package.log "package" \
	  nice -n 10 ctest --preset release --label-regex package
test-phase-stress-release test-phase-stress-tsan test-phase-stress-asan: test-phase-stress-%: test-phase-build-%
	@scripts/phase --log build/logs/stress-$*.log "stress $*" nice -n 15 scripts/stress $*
test-phase-format:
	@scripts/phase --log build/logs/format.log "format" $(MAKE) --no-print-directory format-check
test-phase-tidy: test-phase-configure
	@scripts/phase --log build/logs/tidy.log "tidy" \
	  chrt --idle 0 scripts/tidy

# The program for aarch64 and the two headers for four architectures, run under
# qemu-user, and for 64-bit Windows, run under wine: cross compilers, emulators,
# wine and an arm64 sysroot that scripts/bootstrap-cross installs once per
# machine, outside the clone. Phases as in `make test`, each named after its
# target, logs under build/logs-cross/. The headers' phases need the configured
# tree alone (the package is installed from it with the host's compiler), so
# they run beside the aarch64 build; each fails if it finds no case to run.
CROSS_RINGS = aarch64 powerpc64le s390x riscv64
TEST_CROSS_PHASES = test-cross-phase-test-aarch64 $(CROSS_RINGS:%=test-cross-phase-ring-%) \
  test-cross-phase-windows
.PHONY: test-cross $(TEST_CROSS_PHASES) test-cross-phase-configure test-cross-phase-build
test-cross: setup
	@scripts/bootstrap-cross
	@rm -rf build/logs-cross && mkdir -p build/logs-cross
	@start=$$SECONDS; \
	if $(MAKE) --no-print-directory -j8 $(TEST_CROSS_PHASES); then \
	  echo "make test-cross: every architecture passed in $$((SECONDS - start)) s"; \
	else \
	  status=$$?; echo "make test-cross: FAILED after $$((SECONDS - start)) s" >&2; exit "$$status"; \
	fi
test-cross-phase-configure:
	@scripts/phase --log build/logs-cross/configure.log "aarch64: configuring" \
	  scripts/build --configure cross-aarch64
test-cross-phase-build: test-cross-phase-configure
	@scripts/phase --log build/logs-cross/build.log "aarch64: building (clang 19, libc++)" \
	  scripts/build cross-aarch64
test-cross-phase-test-aarch64: test-cross-phase-build
	@scripts/phase --log build/logs-cross/test-aarch64.log \
	  "aarch64: testing the program under qemu-aarch64" \
	  ctest --preset cross-aarch64 --label-exclude cross-ring
$(CROSS_RINGS:%=test-cross-phase-ring-%): test-cross-phase-ring-%: test-cross-phase-configure
	@scripts/phase --log build/logs-cross/ring-$*.log \
	  "$*: the headers (g++ 12, libstdc++) under qemu" \
	  ctest --preset cross-aarch64 --label-regex cross-ring --no-tests=error \
	  -R '\.$*-linux-gnu-g\+\+$$'
test-cross-phase-windows: test-cross-phase-configure
	@scripts/phase --log build/logs-cross/windows.log \
	  "x86-64 Windows: the headers (MinGW-w64 g++ 12) under wine" \
	  ctest --preset cross-aarch64 --label-regex cross-ring --no-tests=error \
	  -R '\.x86_64-w64-mingw32-g\+\+$$'

# The Debian package of the headers, libnorvane-dev (debian/), built in a copy
# of the tree and checked by lintian (scripts/deb), into build/deb/. It needs
# no more than `scripts/bootstrap --deb` installs, CMake and g++ among it, so a
# user who wants the package alone is not given the program's toolchain.
deb:
	@scripts/bootstrap --deb
	@scripts/phase "building the Debian package" scripts/deb

# The package built above, installed with dpkg -i, built against with both
# compilers and pkg-config, and purged, which must leave nothing behind: as
# root only, on a machine without the package (scripts/test-deb). `.ci/run`
# runs it after `make test`.
test-deb: setup deb
	@scripts/phase "testing the installed package" scripts/test-deb

# One configuration at a time, built and tested.
test-release test-tsan test-asan: test-%:
	@scripts/phase "building $*" scripts/build $*
	@scripts/phase "testing $*" ctest --preset $*

# The whole program, run many times under the sanitizers, valgrind and one CPU;
# then the blocking queue with both sides waiting, ten million elements through
# each of its three smallest capacities under ThreadSanitizer (the test's
# watchdog fails a wait that never returns by name).
STRESS_BLOCKING ?= 10000000
stress: setup
	@scripts/build release
	@scripts/build tsan
	@scripts/build asan
	@scripts/stress
	@NORVANE_BLOCKING_STRESS=$(STRESS_BLOCKING) TSAN_OPTIONS=halt_on_error=1 \
	  build/tsan/tests/core/core_test --gtest_filter='BlockingSpscQueueTest.BothSides*'

# The memory-model checks of the ring, the queue and the blocking queue's waits
# with two preemptions per schedule: minutes, not seconds (docs/ARCHITECTURE.md
# gives the command that times it).
model-check: setup
	@scripts/build release
	@build/release/tests/verify/ring_model_check --deep
	@build/release/tests/verify/queue_model_check --deep
	@build/release/tests/verify/blocking_queue_model_check --deep

# Fuzzes the ring, then the queue, each for FUZZ_SECONDS (default 300), each
# growing a corpus of its own under build/.
FUZZ_SECONDS ?= 300
fuzz: setup
	@scripts/build asan
	@mkdir -p build/fuzz-corpus build/fuzz-queue-corpus
	@build/asan/tests/verify/spsc_ring_fuzz -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 build/fuzz-corpus tests/verify/corpus
	@build/asan/tests/verify/spsc_queue_fuzz -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 build/fuzz-queue-corpus tests/verify/queue-corpus

# The benchmark: the ring against the queues a user would pick instead, the
# logger and the pipeline; this run's verdict on standard output, computed by
# scripts/verdict as the published one is, every figure and the chart under
# build/bench/. CPUS="2 3" pins its two threads. The tree stays clean:
# bench-publish publishes the recorded runs into docs/bench/runs/.
CPUS ?=
# The verdict of the run in folder $(1) and its chart, drawn by the published
# chart's script; no chart where no placement has a cell with an interval.
bench_verdict = scripts/verdict --chart-data $(1) $(1)/results.json && \
  if ls $(1)/placement-*.dat >/dev/null 2>&1; then \
    gnuplot -e "dir='$(1)'; out='$(1)/chart.png'" scripts/publish.gp && \
    echo "Chart written to $(1)/chart.png" >&2; \
  else echo "No chart: no placement has a cell with an interval" >&2; fi
bench: setup
	@scripts/build release norvane_bench
	@build/release/bench/norvane_bench --out build/bench --commit "$$(git describe --always --dirty)" $(CPUS)
	@$(call bench_verdict,build/bench)

# The same with the ring's variants and the logger's pieces, on which the
# performance account rests; under build/bench-variants/. Taken
# right after `make bench`, it joins that run's sitting (bench/sitting.hpp).
bench-variants: setup
	@scripts/build release norvane_bench
	@build/release/bench/norvane_bench --variants --follows build/bench/results.json \
	  --out build/bench-variants --commit "$$(git describe --always --dirty)" $(CPUS)
	@$(call bench_verdict,build/bench-variants)

# Publishes every run recorded under build/bench/runs/ and build/bench-variants/runs/
# (a variants run first if none is there) into docs/bench/runs/, renders the
# documents' figures and the chart from all the published runs, and copies the
# last `make trace`'s timeline if there is one. A run of a tree with uncommitted
# changes is not published: its commit could not reproduce it.
bench-publish: setup
	@ls build/bench-variants/runs/*.json >/dev/null 2>&1 || $(MAKE) --no-print-directory bench-variants
	@mkdir -p docs/bench/runs
	@for run in build/bench/runs/*.json build/bench-variants/runs/*.json; do \
	  if grep -q '"commit": "[^"]*-dirty"' "$$run"; then \
	    echo "bench-publish: $$run is of a tree with uncommitted changes, left out" >&2; \
	  else cp "$$run" "docs/bench/runs/$$(basename "$$run" .json)$$(grep -q '"mode": "variants"' "$$run" && echo -variants).json"; fi; \
	done
	@scripts/publish --chart-data build/publish
	@gnuplot -e "dir='build/publish'; out='docs/bench/chart.png'" scripts/publish.gp
	@if [[ -f build/trace/timeline.png ]]; then cp build/trace/timeline.png docs/bench/; fi
	@echo "Published $$(ls docs/bench/runs | wc -l) runs into docs/bench/; documents rendered" >&2

# One run of the program's own pipeline recorded step by step: a trace that a
# trace viewer opens, build/trace/trace.json, and build/trace/timeline.png.
trace: setup
	@scripts/build release norvane_trace
	@build/release/trace/norvane_trace build/trace
	@gnuplot -e "dir='build/trace'; out='build/trace/timeline.png'" trace/timeline.gp
	@echo "Trace written to build/trace/trace.json, timeline to build/trace/timeline.png" >&2

format:
	@clang-format-19 -i $(SOURCES)

format-check:
	@clang-format-19 --dry-run --Werror $(SOURCES)

# clang-tidy over the program's, the benchmark's and the trace's sources
# (scripts/tidy says how); it needs the release build's compile commands, not
# its objects.
tidy: setup
	@scripts/build --configure release
	@scripts/tidy
