# Every entry point installs what it needs first, so a fresh Debian 12 machine
# needs nothing but these commands, and only what it needs: watching never
# pulls in Blender or the test tools (scripts/install-deps.sh has the groups).
JOBS        ?= $(shell nproc)
BUILD       ?= build
FUZZ_BUILD  ?= build-fuzz
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
FUZZ_SECONDS ?= 600
WEB_BUILD   ?= build-web
WEB_DEPS    ?= build-web-deps
GENERATOR   := -G Ninja
PREFIX      ?= /usr/local
# CI (CI=true) builds with warnings as errors.
WERROR      ?= $(if $(CI),ON,OFF)

.PHONY: all deps test-deps configure test-configure build test-build install uninstall deb run play test test-unit test-fuzz test-asan asan-build fuzz-build fuzz bench lint spectrogram contact-sheet video example-show clean web web-test web-bench test-web-if-installed soak tsan-build soak-tsan

all: build

deps:
	@bash scripts/install-deps.sh --build

test-deps:
	@bash scripts/install-deps.sh --test

configure: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTIMANCE_WERROR=$(WERROR)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The same tree with its tests: BUILD_TESTING=ON makes a missing GoogleTest an
# error rather than an empty test run.
test-configure: test-deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVORTIMANCE_WERROR=$(WERROR) -DBUILD_TESTING=ON

test-build: test-configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs, man pages, menu entry, icon and completion under $(PREFIX)
# (staged under $(DESTDIR) when given); make uninstall takes them away again.
# CMake's install_manifest.txt is rewritten by every install run (the package
# and its tests too) and leaves DESTDIR out, so the list of what this one put
# where is kept apart.
INSTALLED := $(BUILD)/installed-files.txt
install: build
	@DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)'
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(INSTALLED) && echo >> $(INSTALLED)

uninstall:
	@test -f $(INSTALLED) || { echo "make uninstall: nothing was installed from $(BUILD)" >&2; exit 1; }
	@while IFS= read -r f; do [ -z "$$f" ] || rm -f -- "$$f"; done < $(INSTALLED)
	@echo "removed the $$(grep -c . $(INSTALLED)) files listed in $(INSTALLED)"
	@rm -f $(INSTALLED)

# The Debian package of this build; its path is printed last.
deb: build
	@bash scripts/install-deps.sh --package
	@cd $(BUILD) && cpack --config CPackConfig.cmake >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@sed -n 's/^CPack: - package: \(.*\) generated\.$$/\1/p' $(BUILD)/cpack.log

# The show on this machine's display. Without a sound device:
#   make run SDL_AUDIODRIVER=dummy    (the show without its music), or make video
run: build
	@$(if $(SDL_AUDIODRIVER),SDL_AUDIODRIVER='$(SDL_AUDIODRIVER)') bash scripts/run-show.sh $(BUILD)

# The show in a resizable window at the window's own resolution, with
# anti-aliasing, pause and seek (vortimance-play --help for the rest).
play: build
	@$(BUILD)/vortimance-play --window

test: test-unit test-fuzz test-asan test-web-if-installed

# The soaks run in the sanitised tree only (test-asan), which finds more in
# the same minute; the whole-show picture comparisons in this one only.
test-unit: test-build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE soak

fuzz-build: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTIMANCE_FUZZ=ON -DVORTIMANCE_WERROR=$(WERROR)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# A short run of every fuzzer over its seed corpus.
test-fuzz: fuzz-build
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

# The whole suite again with AddressSanitizer and UBSan. Leak checking stays
# with the fuzzers: the GL and SDL drivers keep allocations until exit.
asan-build: test-deps
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
		-DVORTIMANCE_SANITIZE=ON -DVORTIMANCE_WERROR=$(WERROR)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	@ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE whole-show

# Long runs: make fuzz FUZZ_SECONDS=1200
fuzz: fuzz-build
	@bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole show as a video (H.264 + AAC), no display or sound card needed.
video: build
	@$(BUILD)/vortimance-capture --video $(BUILD)/vortimance.mp4 --force
	@echo "wrote $(BUILD)/vortimance.mp4"

# 24 labelled frames spread over the whole show in one picture.
contact-sheet: build
	@bash scripts/contact-sheet.sh $(BUILD) $(BUILD)/contact-sheet.png
	@echo "wrote $(BUILD)/contact-sheet.png"

# The music rendered by a second player and drawn as a spectrogram:
# build/music-look/music-spectrogram.png
spectrogram: build
	@bash scripts/install-deps.sh --listen
	@cmake --build $(BUILD) --target music_spectrogram
	@echo "wrote $(BUILD)/music-look/music-spectrogram.png"

# The example show made in Blender (examples/my-first-show): its scenes, the
# archive, a copy of the demo carrying it and its contact sheet, all in
# $(BUILD)/my-first-show. It borrows the module of our own show.
EXAMPLE := $(BUILD)/my-first-show
example-show: build
	@bash scripts/install-deps.sh --authoring
	@rm -rf $(EXAMPLE) && mkdir -p $(EXAMPLE)/look
	@blender -b --factory-startup --python examples/my-first-show/make_scenes.py -- $(EXAMPLE) \
		>$(EXAMPLE)/blender.log 2>&1 || { cat $(EXAMPLE)/blender.log; exit 1; }
	@cp examples/my-first-show/show.toml $(EXAMPLE)/
	@$(BUILD)/tools/content/vortimance-content $(EXAMPLE)/look/ours.dat --look $(EXAMPLE)/look
	@cp $(EXAMPLE)/look/music.s3m $(EXAMPLE)/
	@$(BUILD)/vortimance-build $(EXAMPLE)/show.toml -o $(EXAMPLE)/my-first-show.dat --append-to $(BUILD)/vortimance
	@bash scripts/contact-sheet.sh $(BUILD) $(EXAMPLE)/contact-sheet.png $(EXAMPLE)/my-first-show.dat
	@echo "wrote $(EXAMPLE)/my-first-show and $(EXAMPLE)/contact-sheet.png"

bench: test-build
	@bash scripts/run-benchmarks.sh $(BUILD)

# The show for the browser: $(WEB_BUILD)/ becomes a static site (index.html,
# show.js, vortimance.js, vortimance.wasm, zivi.dat); serve it with e.g.
# python3 -m http.server -d $(WEB_BUILD). Its libraries are built once per
# source version into $(WEB_DEPS)/.
web: configure
	@bash scripts/install-deps.sh --web
	@cmake --build $(BUILD) -j $(JOBS) --target show_archive
	@JOBS=$(JOBS) bash scripts/build-web-deps.sh $(WEB_DEPS)
	@JOBS=$(JOBS) WERROR=$(WERROR) bash scripts/web-build.sh $(BUILD) $(WEB_BUILD) $(WEB_DEPS)

# The site in headless Chromium against the capture tool's frames and sound.
web-test: web build
	@bash scripts/install-deps.sh --web-test
	@bash scripts/web-test.sh $(BUILD) $(WEB_BUILD)

# The same run, printing download size, time to first frame, frame rates and
# the music's latency.
web-bench: web build
	@bash scripts/install-deps.sh --web-test
	@bash scripts/web-test.sh $(BUILD) $(WEB_BUILD) --bench

# make test runs the browser test where Chromium is installed (make web-test
# or scripts/install-deps.sh --web-test installs it); it adds about ten
# minutes on two cores, most of it the first build of the libraries.
test-web-if-installed:
	@if [ -x /usr/bin/chromium ]; then $(MAKE) --no-print-directory web-test; \
	else echo "make test: browser test skipped (scripts/install-deps.sh --web-test installs Chromium)"; fi

# The player for ten minutes offscreen and in a window under Xvfb (ASan and
# UBSan) with a seeded random stream of seeks, pauses, steps, scene jumps,
# screenshots, resizes and keys, checking its time and memory; and the
# browser build for two minutes where Chromium is installed.
#   make soak SOAK_SECONDS=120
SOAK_SECONDS ?= 600
soak: asan-build
	@if [ -x /usr/bin/chromium ]; then $(MAKE) --no-print-directory web && \
		bash scripts/install-deps.sh --web-test; fi
	@bash scripts/soak.sh $(ASAN_BUILD) $(SOAK_SECONDS) $(if $(wildcard /usr/bin/chromium),$(WEB_BUILD))

# The soak's two native runs built with ThreadSanitizer instead (no browser):
# the sound thread and the drawing share the player's state.
tsan-build: test-deps
	@cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
		-DVORTIMANCE_TSAN=ON -DVORTIMANCE_WERROR=$(WERROR)
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target vortimance-soak

soak-tsan: tsan-build
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/soak/tsan.supp" \
		bash scripts/soak.sh $(TSAN_BUILD) $(SOAK_SECONDS)

# clang-tidy over src/ with the checks in .clang-tidy; fails on any finding.
lint: test-build
	@JOBS=$(JOBS) bash scripts/lint.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WEB_BUILD) $(WEB_BUILD)-cmake
