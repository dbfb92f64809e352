# Sourced by the benchmark scripts. A copy benchmark on a RAM disk would only measure memory, so the
# data folder must lie on a disk.
#   bench_data_folder DEFAULT   sets `data` ($VELMUX_BENCH_DIR, else DEFAULT) and `fstype`, or exits
#   machine_line                the machine the figures come from, for the top of a benchmark's output
#   bench_cli                   sets `cli` to $VELMUX_CLI, else to a velmux-cli (with its media program)
#                               built as a Release build without the window in `build` (build-bench)
#   bench_window_build TARGET...
#                               sets `build` ($VELMUX_BENCH_BUILD, else build-bench, configured there as
#                               a Release build with the window and the benchmarks) and builds TARGETs
#   make_collection CLI FOLDER SUBFOLDERS FILES
#                               FOLDER anew with FILES DPG files in each of SUBFOLDERS subfolders (0: in
#                               FOLDER itself), versions 0, 1, 2 and 4 in turn, made by CLI's mux from
#                               tests/data/clip
bench_data_folder() {
  data=${VELMUX_BENCH_DIR:-$1}
  mkdir -p "$data"
  fstype=$(df --output=fstype "$data" | tail -n 1 | tr -d ' ')
  if [[ $fstype == tmpfs || $fstype == ramfs ]]; then
    echo "$data is on $fstype; set VELMUX_BENCH_DIR to a folder on a disk" >&2
    exit 1
  fi
}

machine_line() {
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
    "$(free -g | awk '/^Mem:/ {print $2}') GiB RAM, kernel $(uname -r), $fstype at $data," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
}

make_collection() {
  local cli=$1 folder=$2 subfolders=$3 files=$4 sub file version target last=$(($4 - 1))
  rm -rf "$folder"
  mkdir -p "$folder"
  for version in 0 1 2 4; do
    "$cli" mux tests/data/clip.m1v tests/data/clip.mp2 --dpg-version "$version" \
      -o "$folder/v$version.dpg" 2>/dev/null >/dev/null
  done
  for ((sub = 0; sub < (subfolders > 0 ? subfolders : 1); sub++)); do
    target=$folder
    if ((subfolders > 0)); then
      target=$folder/$(printf '%02d' "$sub")
      mkdir "$target"
    fi
    for ((file = 0; file < files; file++)); do
      version=$((file % 4 == 3 ? 4 : file % 4))
      cp "$folder/v$version.dpg" "$target/f$(printf '%0*d' ${#last} "$file").dpg"
    done
  done
  rm "$folder"/v?.dpg
}

bench_window_build() {
  build=${VELMUX_BENCH_BUILD:-build-bench}
  if [[ -z ${VELMUX_BENCH_BUILD:-} ]]; then
    scripts/setup.sh --test
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMUX_BUILD_BENCH=ON -DVELMUX_BUILD_UI=ON \
      -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" -j 2 >/dev/null
}

bench_cli() {
  if [[ -n ${VELMUX_CLI:-} ]]; then
    cli=$(realpath "$VELMUX_CLI")
    return
  fi
  build=${build:-build-bench}
  scripts/setup.sh --test
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMUX_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target velmux-cli velmux-cli-media -j 2 >/dev/null
  cli=$(realpath "$build/cli/velmux-cli")
}
