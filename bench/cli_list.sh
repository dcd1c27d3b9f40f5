#!/usr/bin/env bash
# Wall time of `torvane-cli list --seconds 1` on the demo network, from the start of the
# process to its exit, beside the 1 s it listens: median of RUNS (default 5). Prints the
# figure row (tab-separated, as the benchmark programs write them).
#   cli_list.sh TORVANE_CLI WORKDIR
set -euo pipefail
cli=$(realpath "$1") workdir=$2
runs=${RUNS:-5}
times=()
for _ in $(seq 1 "$runs"); do
  t0=$(date +%s.%N)
  (cd "$workdir" && TORVANE_CABLE=sim "$cli" list --seconds 1 >/dev/null)
  t1=$(date +%s.%N)
  times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
awk -v m="$median" -v n="$runs" 'BEGIN {
  r = m / 1.0
  printf "9\ttorvane-cli list --seconds 1, start to exit (demo network)\t%.3f s (median of %d)\t1.0 s listen\t%.3f\t<= 1.20\t%s\n",
         m, n, r, r <= 1.2 ? "pass" : "MISS"
}'
