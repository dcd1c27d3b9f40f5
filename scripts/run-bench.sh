#!/usr/bin/env bash
# Runs every benchmark of a build made with -DTORVANE_BENCH=ON and prints one table:
# figure, measured, reference, ratio, goal, pass/miss. `make bench` calls it after the
# Release build:  scripts/run-bench.sh build-bench
# The table also goes, dated, to BUILD/benchmarks-latest.md for BENCHMARKS.md.
# WHOLE_SECONDS (default 30) sets the length of the whole-program run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
seconds=${WHOLE_SECONDS:-30}
for f in bench/bench_core bench/bench_window bench/bare_gtk torvane; do
  [ -x "$build/$f" ] || { echo "run-bench: $build/$f is missing; build with -DTORVANE_BENCH=ON" >&2; exit 2; }
done
rows="$build/bench-figures.tsv"
: >"$rows"
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
failed=0

echo "== Protocol path, reader pass, firmware pacing, identify"
"$build/bench/bench_core" --figures="$rows" || failed=1
echo
echo "== The 50 ms tick on a realized window (Xvfb)"
"${xvfb[@]}" "$build/bench/bench_window" --figures="$rows" || failed=1
echo
echo "== Whole program on the demo network beside a bare GTK+ 2 window (Xvfb, ${seconds} s)"
"${xvfb[@]}" bench/whole_program.sh "$build/torvane" "$build/bench/bare_gtk" "$seconds" examples \
    "$build/bench-torvane.log" >>"$rows" || failed=1

# torvane-cli: start-up and exit around a 1 s listen.
echo
echo "== torvane-cli list --seconds 1 on the demo network"
if [ -x "$build/torvane-cli" ]; then
  bench/cli_list.sh "$build/torvane-cli" examples >>"$rows" || failed=1
else
  echo "run-bench: $build/torvane-cli is missing" >&2
  failed=1
fi

# One table, in the order of the figures, columns padded to their widest cell.
table() {
  sort -t $'\t' -k1,1V "$rows" | awk -F '\t' '
    BEGIN { h[1] = "#"; h[2] = "figure"; h[3] = "measured"; h[4] = "reference"; h[5] = "ratio"
            h[6] = "goal"; h[7] = "result"; n = 0
            for (i = 1; i <= 7; i++) w[i] = length(h[i]) }
    { n++; for (i = 1; i <= 7; i++) { c[n, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    function line(get, r,   i, s) {
      s = "|"
      for (i = 1; i <= 7; i++) s = s sprintf(" %-*s |", w[i], get == "h" ? h[i] : get == "-" ? "" : c[r, i])
      if (get == "-") gsub(/ /, "-", s)
      print s
    }
    END { line("h"); line("-"); for (r = 1; r <= n; r++) line("r", r) }'
}
echo
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores ($(uname -m), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo))"
  echo
  table
} | tee "$build/benchmarks-latest.md"
misses=$(awk -F '\t' '$7 == "MISS"' "$rows" | wc -l)
echo
echo "$misses figure(s) missed their goal."
exit $failed
