#!/usr/bin/env bash
# MD5 of the same 1 GiB file: our file digest against md5sum, both from the page cache.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
BIN="${BIN:-$ROOT/build/bin}"
OURS="$BIN/md5file"
[ -x "$OURS" ] || { echo "bench md5: $OURS missing (release build first)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="$work/data.bin"
head -c $((1 << 30)) /dev/urandom >"$data"
bytes=$(stat -c %s "$data")

# Seconds for one run of a command, digest checked against the expected one.
expected="$(md5sum "$data" | cut -d' ' -f1)"
run_once() {
  local start end digest
  start=$(date +%s.%N)
  digest="$("$@" "$data" | cut -d' ' -f1)"
  end=$(date +%s.%N)
  [ "$digest" = "$expected" ] || { echo "bench md5: $1 gave $digest, expected $expected" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | sed -n "$(( ($1 + 1) / 2 ))p"; }

runs=5
ours_times=() peer_times=()
for _ in $(seq "$runs"); do
  ours_times+=("$(run_once ${ON_CORES[@]+"${ON_CORES[@]}"} "$OURS")")
  peer_times+=("$(run_once md5sum)")
done
ours_s=$(printf '%s\n' "${ours_times[@]}" | median "$runs")
peer_s=$(printf '%s\n' "${peer_times[@]}" | median "$runs")
awk -v n="$bytes" -v o="$ours_s" -v p="$peer_s" \
  'BEGIN { printf "BENCH md5 ours=%.0f md5sum=%.0f ratio=%.2f\n", n / o / 1e6, n / p / 1e6, p / o }'
