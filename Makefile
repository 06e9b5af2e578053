# Every entry point installs what it needs first, so a fresh Debian 12 machine
# needs nothing but these commands.
JOBS        ?= $(shell nproc)
BUILD       ?= build
FUZZ_BUILD  ?= build-fuzz
ASAN_BUILD  ?= build-asan
FUZZ_SECONDS ?= 600
GENERATOR   := -G Ninja
# CI (CI=true) builds with warnings as errors.
WERROR      ?= $(if $(CI),ON,OFF)

.PHONY: all deps configure build run test test-unit test-fuzz test-asan asan-build fuzz-build fuzz bench lint spectrogram contact-sheet video example-show clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTIMANCE_WERROR=$(WERROR)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-show.sh $(BUILD)

test: test-unit test-fuzz test-asan

test-unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTIMANCE_FUZZ=ON -DVORTIMANCE_WERROR=$(WERROR)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# A short run of every fuzzer over its seed corpus.
test-fuzz: fuzz-build
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

# The whole suite again with AddressSanitizer and UBSan. Leak checking stays
# with the fuzzers: the GL and SDL drivers keep allocations until exit.
asan-build: deps
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVORTIMANCE_SANITIZE=ON -DVORTIMANCE_WERROR=$(WERROR)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	@ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Long runs: make fuzz FUZZ_SECONDS=1200
fuzz: fuzz-build
	@bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole show as a video (H.264 + AAC), no display or sound card needed.
video: build
	@$(BUILD)/vortimance-capture --video $(BUILD)/vortimance.mp4

# 24 labelled frames spread over the whole show in one picture.
contact-sheet: build
	@bash scripts/contact-sheet.sh $(BUILD) $(BUILD)/contact-sheet.png

# The music rendered by a second player and drawn as a spectrogram:
# build/music-look/music-spectrogram.png
spectrogram: build
	@cmake --build $(BUILD) --target music_spectrogram

# The example show made in Blender (examples/my-first-show): its scenes, the
# archive, a copy of the demo carrying it and its contact sheet, all in
# $(BUILD)/my-first-show. It borrows the module of our own show.
EXAMPLE := $(BUILD)/my-first-show
example-show: build
	@rm -rf $(EXAMPLE) && mkdir -p $(EXAMPLE)/look
	@blender -b --factory-startup --python examples/my-first-show/make_scenes.py -- $(EXAMPLE) \
		>$(EXAMPLE)/blender.log 2>&1 || { cat $(EXAMPLE)/blender.log; exit 1; }
	@cp examples/my-first-show/show.toml $(EXAMPLE)/
	@$(BUILD)/tools/content/vortimance-content $(EXAMPLE)/look/ours.dat --look $(EXAMPLE)/look
	@cp $(EXAMPLE)/look/music.s3m $(EXAMPLE)/
	@$(BUILD)/vortimance-build $(EXAMPLE)/show.toml -o $(EXAMPLE)/my-first-show.dat --append-to $(BUILD)/vortimance
	@ln -sf my-first-show.dat $(EXAMPLE)/zivi.dat
	@ln -sf ../vortimance-capture $(EXAMPLE)/vortimance-capture
	@bash scripts/contact-sheet.sh $(EXAMPLE) $(EXAMPLE)/contact-sheet.png

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD)

# clang-tidy over src/ with the checks in .clang-tidy; fails on any finding.
lint: build
	@bash scripts/lint.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
