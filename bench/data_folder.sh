# Sourced by the benchmark scripts. A copy benchmark on a RAM disk would only measure memory, so the
# data folder must lie on a disk.
#   bench_data_folder DEFAULT   sets `data` ($VELMUX_BENCH_DIR, else DEFAULT) and `fstype`, or exits
#   machine_line                the machine the figures come from, for the top of a benchmark's output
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
