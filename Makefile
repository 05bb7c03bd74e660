# Thin wrapper over CMake: the commands of the README.
SHELL := /bin/bash
.DEFAULT_GOAL := check

# Debian packages the build, the tests and the tools need.
PACKAGES := build-essential cmake ninja-build pkg-config git \
	libgtest-dev libgmock-dev libbenchmark-dev \
	libsdl2-dev libpng-dev libgif-dev liblz4-dev zlib1g-dev \
	libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg \
	xvfb xdotool x11-apps imagemagick python3 clang clang-tidy libclang-rt-14-dev \
	desktop-file-utils shared-mime-info

# What the player for web pages needs besides: emscripten to build it, Chromium to test it.
WEB_PACKAGES := emscripten chromium

.PHONY: deps build build-asan build-tsan check check-asan check-tsan play install bench fuzz format tidy clean \
	check-layers deps-graph \
	web-deps web web-serve check-web

# Installs the Debian packages of the list $(1) that are missing (as root; otherwise says how).
define install_packages
	@missing=$$(for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" -ne 0 ]; then \
		echo "Missing packages. Install them with:"; \
		echo "  sudo apt-get update && sudo apt-get install -y" $$missing; \
		exit 1; \
	fi; \
	echo "Installing:" $$missing; \
	export DEBIAN_FRONTEND=noninteractive; \
	apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing
endef

deps:
	$(call install_packages,$(PACKAGES))

web-deps:
	$(call install_packages,$(WEB_PACKAGES))

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# The programs and the tests where the audio and timer threads meet the player's own.
build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan

check: build
	ctest --preset default

check-asan: build-asan
	ctest --preset asan

check-tsan: build-tsan
	ctest --preset tsan

play: build
	bash tools/play.sh build/default

# The programs into PREFIX/bin and the player's own files into PREFIX/share/qivo, where the
# player, built knowing PREFIX, looks for them; DESTDIR stages the whole tree, as packagers do.
PREFIX ?= /usr/local
install: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset release
	DESTDIR="$(DESTDIR)" cmake --install build/release

bench: deps
	bash tools/bench.sh

fuzz: deps
	bash tools/fuzz.sh

# Every include in src/ against the layers' arrows (tools/layers.py); any include against them
# fails.
check-layers:
	python3 tools/layers.py check

# The layers' include graph as the code draws it: one line per arrow on standard output, and
# build/deps-graph.dot for Graphviz.
deps-graph:
	mkdir -p build
	python3 tools/layers.py graph build/deps-graph.dot

# The layers' arrows, then the checks of .clang-tidy over the player's and the tools' own code;
# any finding fails.
tidy: check-layers build
	run-clang-tidy -quiet -j 2 -p build/default '$(CURDIR)/(src|apps)/' >build/tidy.log 2>&1 || \
		{ grep -E 'warning:|error:' build/tidy.log | sort -u; exit 1; }

# The player for web pages in build/web/: the page, its script and program, the control strip's
# picture and the demonstration set, which the native qvo makes.
WEB_OUT := build/web-build/apps/qivo-web
web: deps web-deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target qvo
	cmake --preset web >/dev/null
	cmake --build --preset web
	mkdir -p build/web
	cp $(WEB_OUT)/index.html $(WEB_OUT)/qivo.js $(WEB_OUT)/qivo.wasm build/web/
	build/default/qvo demo build/web >/dev/null
	@cd build/web && for f in index.html qivo.js qivo.wasm vcr.pcx *.QVO *.TST *.LST; do \
		printf '%-12s %9d bytes\n' $$f $$(stat -c %s $$f); done

web-serve: web
	@echo "The web player is at http://127.0.0.1:8000/ (Ctrl+C ends)"
	python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web

# The web player in headless Chromium, driven by playwright-core from npm (no browser download).
check-web: web
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	node --test tests/web/

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
