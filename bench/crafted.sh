#!/usr/bin/env bash
# Peak memory of velmux-cli frame and check on the tests' crafted files (a 270 MiB picture, a sparse
# 2 GiB file with a huge GOP list, 300 MB without start codes, MPEG-2 video, an empty GOP list, a first
# GOP that cannot be decoded), each run under GNU time; the goal is under 150 MB for every one.
#   bench/crafted.sh
# The files (sparse: about 3 MB on the disk, 2.6 GB in their sizes) go to $VELMUX_BENCH_DIR as for
# bench/run.sh. Prints one line per file and command: exit code, peak resident memory, seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
source bench/data_folder.sh
bench_cli
cmake --build "$build" --target velmux_crafted_files -j 2 >/dev/null
bench_data_folder "$build/data"
folder=$data/crafted
trap 'rm -rf "$folder"' EXIT
rm -rf "$folder"
mapfile -t files < <("$build/bench/velmux_crafted_files" "$folder")

echo "$(machine_line)"
printf '%-22s %-6s %5s %9s %8s\n' file command exit "peak MB" seconds
worst=0
for entry in "${files[@]}"; do
  name=${entry%% *}
  path=${entry#* }
  for command in frame check; do
    arguments=(check "$path")
    [[ $command == frame ]] && arguments=(frame "$path" --at '#0' -o "$folder/$name.png" --force)
    set +e
    /usr/bin/time -f '%M %e' -o "$folder/time" "$cli" "${arguments[@]}" >/dev/null 2>&1
    code=$?
    set -e
    read -r kib seconds < <(tail -n 1 "$folder/time")
    megabytes=$(awk -v k="$kib" 'BEGIN {printf "%.1f", k * 1024 / 1e6}')
    printf '%-22s %-6s %5s %9s %8s\n' "$name" "$command" "$code" "$megabytes" "$seconds"
    worst=$(awk -v a="$worst" -v b="$megabytes" 'BEGIN {print (b > a ? b : a)}')
  done
done
echo "highest peak: $worst MB (goal: under 150 MB)"
