#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a bounded time, one after another. What they find is kept under build/, never
# committed:
#   build/fuzz-work/seeds/TARGET      seed corpora, made afresh by fuzz_make_seeds
#   build/fuzz-work/TARGET/corpus     the corpus grown by earlier runs, kept between runs
#   build/fuzz-work/TARGET/findings   crash-, leak-, timeout- and oom- inputs
#   build/fuzz-work/TARGET/log        the last run's output
#
# Usage: tools/fuzz.sh [--smoke] [TARGET...]
#   TARGET         movie, play_list, config, panel, qvo, decoder (default: all)
#   --smoke        about a minute per target, for continuous integration
# Environment:
#   FUZZ_SECONDS   seconds per target (default 180; 60 with --smoke)
#   FUZZ_BUILD     build directory (default build/fuzz)
#   FUZZ_WORK      work directory (default build/fuzz-work)
#   FUZZ_ARGS      more libFuzzer options for every target
#   CXX            the clang++ to use (default clang++)
# Exit status: 0 when no target found anything, 1 when one did, 2 on a usage or build error.
# A finding replays with the target and the file: build/fuzz/fuzz_movie FILE (the movie
# target's input is one byte counting the action bytes, the actions, then the movie file).
set -euo pipefail
cd "$(dirname "$0")/.."

ALL_TARGETS=(movie play_list config panel qvo decoder)
smoke=0
targets=()
for argument in "$@"; do
    case "$argument" in
        --smoke) smoke=1 ;;
        -h | --help)
            sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        movie | play_list | config | panel | qvo | decoder) targets+=("$argument") ;;
        *)
            echo "fuzz.sh: unknown target or option '$argument'" >&2
            exit 2
            ;;
    esac
done
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${ALL_TARGETS[@]}")
fi

seconds="${FUZZ_SECONDS:-$([ "$smoke" -eq 1 ] && echo 60 || echo 180)}"
build="${FUZZ_BUILD:-build/fuzz}"
work="${FUZZ_WORK:-build/fuzz-work}"
cxx="${CXX:-clang++}"
if ! command -v "$cxx" >/dev/null || ! "$cxx" --version | grep -q clang; then
    echo "fuzz.sh: the fuzz targets need clang++ (apt-get install clang)" >&2
    exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
    cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null || exit 2
fi
build_targets=(fuzz_make_seeds)
for target in "${targets[@]}"; do
    build_targets+=("fuzz_$target")
done
cmake --build "$build" --target "${build_targets[@]}" -j2 || exit 2

rm -rf "$work/seeds"
"$build/fuzz_make_seeds" "$work/seeds" >/dev/null || exit 2

# Each run of the player takes a few virtual seconds at most; a real minute on one input is a
# hang.
common=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -close_fd_mask=3
        -print_final_stats=1)
found=0
for target in "${targets[@]}"; do
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/findings"
    echo "fuzz.sh: $target for ${seconds}s"
    # shellcheck disable=SC2086 # FUZZ_ARGS is a list of options
    if "$build/fuzz_$target" "${common[@]}" -artifact_prefix="$dir/findings/" ${FUZZ_ARGS:-} \
        "$dir/corpus" "$work/seeds/$target" >"$dir/log" 2>&1; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
        coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$dir/log" | tail -1)
        echo "  $target: ${executions:-?} executions, ${coverage:-no coverage line}"
    else
        found=1
        echo "fuzz.sh: $target found something:" >&2
        grep -E 'ERROR|SUMMARY|fuzz_[a-z_]+:|Test unit written' "$dir/log" | head -10 |
            sed 's/^/  /' >&2
    fi
done
exit "$found"
