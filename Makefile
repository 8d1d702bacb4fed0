# A thin front for the CMake presets.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 900
PROGRAMS = zav zav-full zav-no-tsync zav-minimal
SOURCES = $(shell find . -name build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)

# $(call build,PRESET,TARGETS)
build = cmake --preset $(1) --log-level=WARNING >/dev/null && cmake --build build/$(1) -j $(JOBS) --target $(2)

.PHONY: all run test fuzz fuzzers soak bench format tidy clean build-packages test-packages

all: build-packages
	$(call build,program,zav)

# The example is copied once, so its mail and settings last from one run to the next.
run: all
	@test -d run || { cp -R examples/station run && chmod go= run && sed -i 's|@ROOT@|$(CURDIR)/run|' run/*.zav run/ftpusers; }
	@cd run && exec ../build/program/zav -d .

test: test-packages
	@clang-format --dry-run --Werror $(SOURCES)
	python3 tools/check-layers.py
	$(call build,release,$(PROGRAMS) benchmarks)
	$(call build,sanitize,$(PROGRAMS) all)
	ctest --test-dir build/sanitize -j $(JOBS) --output-on-failure
	ctest --test-dir build/release -j $(JOBS) --output-on-failure -L e2e

# `make -j2 fuzz` runs the two side by side. Each keeps its corpus and its findings in build/fuzz/roots/NAME.
fuzz: fuzz-frames fuzz-dialogues

fuzz-%: fuzzers
	@cd build/fuzz && rm -rf roots/$*/tmp roots/$*/seeds && mkdir -p roots/$*/corpus
	@cp -R tests/fuzz/seeds/$* build/fuzz/roots/$*/seeds
	build/fuzz/tests/fuzz/$* -max_total_time=$(FUZZ_SECONDS) -max_len=6000 -timeout=60 -print_final_stats=1 \
		-entropic=0 -artifact_prefix=/ /corpus /seeds

fuzzers: test-packages
	@tools/install-packages.sh clang-14 libclang-rt-14-dev llvm-14
	$(call build,fuzz,frames dialogues)

soak: test-packages
	$(call build,sanitize,zav)
	ZAV_BUILD=$(CURDIR)/build/sanitize python3 -B tests/e2e/soak.py

bench: test-packages
	$(call build,release,benchmarks)
	build/release/bench/benchmarks

format:
	clang-format -i $(SOURCES)

tidy: test-packages
	tools/install-packages.sh clang-tidy
	cmake --preset release >/dev/null
	run-clang-tidy -quiet -j $(JOBS) -p build/release -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-ignored-optimization-argument '^(?!.*/(tests|bench)/)'

clean:
	rm -rf build

build-packages:
	@tools/install-packages.sh g++ cmake ninja-build

test-packages: build-packages
	@tools/install-packages.sh $(shell grep -v '^\#' tools/packages.txt)
