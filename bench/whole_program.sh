#!/usr/bin/env bash
# Runs Torvane on the demo network, Torvane on the arena (WORKDIR/arena.ini, a large rig)
# and the bare GTK+ 2 window program side by side on the current display, then prints the
# figure rows (tab-separated, as the benchmark programs write them): Torvane's CPU time
# over wall time for SECONDS of running on the demo network, and the peak resident memory
# of both against the bare program showing one line of text (every window of Torvane
# shows text, so that is the reference that counts) and, for information, against the bare
# program's empty window. The CPU time is taken once start-up is over
# (SETTLE seconds, default 3): start-up includes the 1 s busy-wait of the timer self-test,
# which is shown beside the figure.
#   whole_program.sh TORVANE BARE_GTK SECONDS WORKDIR LOG
set -euo pipefail
torvane=$(realpath "$1") bare=$(realpath "$2") seconds=$3 workdir=$4 log=$5
settle=${SETTLE:-3}
hz=$(getconf CLK_TCK)

# CPU ticks (user + system) of a live process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
now() { date +%s.%N; }

(cd "$workdir" && TORVANE_CABLE=sim exec "$torvane") >"$log" 2>&1 &
tpid=$!
(cd "$workdir" && TORVANE_CABLE=sim:arena.ini exec "$torvane") >"$log.arena" 2>&1 &
apid=$!
"$bare" >/dev/null 2>&1 &
bpid=$!
"$bare" --text >/dev/null 2>&1 &
xpid=$!
trap 'kill $tpid $apid $bpid $xpid 2>/dev/null || true' EXIT

alive() {
  for p in $tpid $apid $bpid $xpid; do kill -0 "$p" 2>/dev/null || return 1; done
}
sleep "$settle"
if alive; then
  start_cpu=$(ticks $tpid) bstart_cpu=$(ticks $bpid) t0=$(now)
  sleep "$seconds"
fi
for p in $tpid $apid $bpid $xpid; do
  if ! kill -0 "$p" 2>/dev/null; then
    printf '7\twhole program on the demo network, %s s\tfailed: a program ended early (see %s)\t-\t-\t-\tMISS\n' "$seconds" "$log"
    printf '8\tpeak resident memory, same run\tfailed\t-\t-\t-\tMISS\n'
    printf '8c\tpeak resident memory on arena.ini, same run\tfailed\t-\t-\t-\tMISS\n'
    exit 0
  fi
done
tcpu=$(ticks $tpid) bcpu=$(ticks $bpid) t1=$(now)
thwm=$(hwm $tpid) ahwm=$(hwm $apid) bhwm=$(hwm $bpid) xhwm=$(hwm $xpid)
# The arena's window must show every device of the scenario, none lost.
arena_devices=$(grep -c '^\[device ' "$workdir/arena.ini")
arena_listed=$(grep -c '^New dev ' "$log.arena" || true)
kill $tpid $apid $bpid $xpid
wait $tpid $apid $bpid $xpid 2>/dev/null || true
trap - EXIT

awk -v c0="$start_cpu" -v c="$tcpu" -v bc0="$bstart_cpu" -v bc="$bcpu" -v hz="$hz" \
    -v t0="$t0" -v t1="$t1" -v s="$seconds" -v th="$thwm" -v bh="$bhwm" -v xh="$xhwm" \
    -v ah="$ahwm" -v an="$arena_devices" -v al="$arena_listed" 'BEGIN {
  wall = t1 - t0; cpu = (c - c0) / hz; pct = 100 * cpu / wall
  printf "7\twhole program on the demo network, %d s\t%.2f s CPU (bare window %.2f s; start-up %.2f s before)\t%.1f s wall, one core\t%.2f %%\t<= 3 %%\t%s\n",
         s, cpu, (bc - bc0) / hz, c0 / hz, wall, pct, pct <= 3 ? "pass" : "MISS"
  r = th / xh
  printf "8\tpeak resident memory, same run\t%.1f MiB\t%.1f MiB (bare window with a line of text)\t%.2f\t<= 1.25\t%s\n",
         th / 1024, xh / 1024, r, r <= 1.25 ? "pass" : "MISS"
  printf "8b\tpeak resident memory, same run\t%.1f MiB\t%.1f MiB (bare GTK+ 2 window)\t%.2f\t(report)\t-\n",
         th / 1024, bh / 1024, th / bh
  r = ah / xh
  printf "8c\tpeak resident memory on arena.ini (%d of %d devices listed), same run\t%.1f MiB\t%.1f MiB (bare window with a line of text)\t%.2f\t<= 1.30\t%s\n",
         al, an, ah / 1024, xh / 1024, r, (r <= 1.3 && al == an) ? "pass" : "MISS"
}'
