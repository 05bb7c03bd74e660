#!/usr/bin/env bash
# Builds the optimised build's benchmarks and programs, runs every benchmark (bench/*.cpp) and a
# whole real-time playing of DOUBLE.QVO with SDL's offscreen video and disk audio (then FFmpeg's
# ffplay playing the same movie the same way, when it is installed, and the player once in each
# scaling mode in a window on a private X server), and prints one table: each figure beside its
# floor or its peer, measured in the same run.
#
# Usage: tools/bench.sh [--quick] [--no-player] [BUILD_DIR]
#   BUILD_DIR     an optimised build with benchmarks (default: build/default, the release
#                 preset, configured here when it does not exist yet)
#   --quick       one short repetition of each benchmark, for a smoke test
#   --no-player   leave out the whole-player runs (each takes as long as the movie, 24 s)
# Progress goes to standard error; the table to standard output.
set -euo pipefail

usage() {
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
options=()
build=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --quick | --no-player) options+=("$1"); shift ;;
        -h | --help) usage ;;
        -*) echo "bench: unknown option $1" >&2; usage ;;
        *) [[ -z $build ]] || usage; build=$1; shift ;;
    esac
done

if [[ -z $build ]]; then
    build=$root/build/default
    if [[ ! -f $build/CMakeCache.txt ]]; then
        (cd "$root" && cmake --preset default >/dev/null)
    fi
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "bench: $build is not a configured build directory" >&2
    exit 2
fi
build=$(cd "$build" && pwd)

# Timings of an unoptimised or sanitised build would mean nothing.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
flags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")
case $build_type in
    Release | RelWithDebInfo | MinSizeRel) ;;
    *) echo "bench: $build is a '$build_type' build; benchmarks need an optimised one" >&2; exit 2 ;;
esac
if [[ $flags == *sanitize* ]]; then
    echo "bench: $build is built with sanitizers; benchmarks need a plain optimised build" >&2
    exit 2
fi
if grep -q '^QIVO_BENCH:BOOL=OFF' "$build/CMakeCache.txt"; then
    cmake -S "$root" -B "$build" -DQIVO_BENCH=ON >/dev/null
fi

benchmarks=()
for source in "$root"/bench/*.cpp; do
    benchmarks+=("bench_$(basename "$source" .cpp)")
done
targets=(qivo qvo "${benchmarks[@]}")
echo "bench: building ${targets[*]}" >&2
cmake --build "$build" --target "${targets[@]}" -- -j2 >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/qivo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The probe that sees the player's first picture (see bench/first_picture_probe.c).
cc -shared -fPIC -O2 -Wall $(pkg-config --cflags sdl2) -o "$work/first_picture_probe.so" \
    "$root/bench/first_picture_probe.c" -ldl

python3 "$root/bench/report.py" --build "$build" --work "$work" \
    --probe "$work/first_picture_probe.so" ${options[@]+"${options[@]}"} "${benchmarks[@]}"
