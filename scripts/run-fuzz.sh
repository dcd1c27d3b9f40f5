#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS (default 300) into a scratch corpus seeded from
# fuzz/corpus/<target>/, and prints executions and findings. Findings land in
# fuzz/scratch/<target>/crash-*; copy each one into fuzz/corpus/<target>/ once fixed.
set -uo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-300}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" || exit 1
printf '%-12s %14s %s\n' target executions findings
for bin in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$bin"); t=${name#fuzz_}
  mkdir -p "fuzz/scratch/$t"
  cp -n fuzz/corpus/"$t"/* "fuzz/scratch/$t/" 2>/dev/null
  log="fuzz/scratch/$t.log"
  "$bin" -max_total_time="$secs" -dict=fuzz/torvane.dict -artifact_prefix="fuzz/scratch/$t/" \
    -print_final_stats=1 "fuzz/scratch/$t" >"$log" 2>&1
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  finds=$(ls "fuzz/scratch/$t" | grep -cE '^(crash|leak|timeout|oom)-')
  printf '%-12s %14s %s\n' "$t" "${execs:-?}" "$finds"
done
