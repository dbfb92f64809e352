#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them. Crashes land in build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 600): dpg_fuzz from seeds the tests'
#                               fixture code writes, check_fuzz and remux_fuzz from fuzz/corpus/media,
#                               gop_list_fuzz and mux_fuzz from fuzz/corpus/mux
#   scripts/fuzz.sh --ci        each target for a few seconds on the committed corpus only, as CI runs it
# The media targets run with at most 256 MB per input; fuzz/README.md holds what they have found.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
ci=false
if [[ "$seconds" == "--ci" ]]; then
  ci=true
  seconds=5
fi
scripts/setup.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMUX_FUZZ=ON -DVELMUX_BUILD_UI=OFF -DVELMUX_BUILD_BENCH=OFF >/dev/null
media_targets=(check_fuzz remux_fuzz gop_list_fuzz mux_fuzz)
cmake --build build-fuzz --target dpg_fuzz make_seeds "${media_targets[@]}"
build-fuzz/fuzz/make_seeds build-fuzz/seeds
mkdir -p build-fuzz/crashes
# AddressSanitizer keeps freed memory in a quarantine of 256 MB by default, which counts towards the
# 256 MB per input; a smaller quarantine still catches a use after free of recent memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
seeds_of() {
  case $1 in
    dpg_fuzz) echo build-fuzz/seeds ;;
    gop_list_fuzz | mux_fuzz) echo fuzz/corpus/mux ;;
    *) echo fuzz/corpus/media ;;
  esac
}
common=(-timeout=20 -rss_limit_mb=256 -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1)
if $ci; then
  # New inputs go into a scratch folder: CI only replays and briefly extends the committed corpus.
  for target in dpg_fuzz "${media_targets[@]}"; do
    scratch=$(mktemp -d)
    seeds=$(seeds_of "$target")
    build-fuzz/fuzz/$target -max_total_time="$seconds" -max_len=16384 "${common[@]}" "$scratch" "$seeds"
    rm -rf "$scratch"
  done
  exit
fi
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/dpg_fuzz -max_total_time="$seconds" -max_len=4096 "${common[@]}" build-fuzz/corpus build-fuzz/seeds
for target in "${media_targets[@]}"; do
  # Each target's new inputs in a folder of its own: the two corpora hold different kinds of input.
  mkdir -p "build-fuzz/corpus-$target"
  build-fuzz/fuzz/$target -max_total_time="$seconds" -max_len=16384 "${common[@]}" "build-fuzz/corpus-$target" \
    "$(seeds_of "$target")"
done
