#!/usr/bin/env bash
# The release tools on a tree made of the benchmark package's 300 largest files (its 2,000
# files would need a manifest five times longer than the Windows command line holds):
# mkrelease (digests and a package) against Info-ZIP zip -6 (a package only), and checkrelease
# (extraction with the updater's reader and every digest) against unzip into a folder followed
# by md5sum -c.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
BIN="${BIN:-$ROOT/build/bin}"
for tool in mkrelease checkrelease; do
  [ -x "$BIN/$tool" ] || { echo "bench release: $BIN/$tool missing (release build first)" >&2; exit 2; }
done
PACKAGE="$(bash "$ROOT/bench/zip/ensure_package.sh")"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
unzip -q "$PACKAGE" -d "$work/tree"
chmod -R u+w "$work/tree"
find "$work/tree" -type f -printf '%s %p\n' | sort -rn | tail -n +301 | cut -d' ' -f2- |
  while IFS= read -r f; do rm -f "$f"; done
[ -f "$work/tree/updater.exe" ] || printf 'updater\n' >"$work/tree/updater.exe"
bytes=$(du -sb "$work/tree" | cut -f1)

seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | sed -n "$(( ($1 + 1) / 2 ))p"; }
make_ours() {
  rm -rf "$work/ours"
  ${ON_CORES[@]+"${ON_CORES[@]}"} "$BIN/mkrelease" --to "$work/tree" --name bench --version 1 \
    --client-version 0 --base-url http://127.0.0.1/ --code-page 65001 --out "$work/ours"
}
make_peer() {
  rm -f "$work/peer.zip"
  (cd "$work/tree" && zip -q -r -6 "$work/peer.zip" .)
}
check_ours() {
  ${ON_CORES[@]+"${ON_CORES[@]}"} "$BIN/checkrelease" "$work/ours/bench_1.json" \
    "$work/ours/bench_1.zip" --code-page 65001
}
check_peer() {
  rm -rf "$work/peer-out"
  unzip -q "$work/peer.zip" -d "$work/peer-out" && (cd "$work/peer-out" && md5sum -c --quiet "$work/sums")
}

runs="${ROUNDS:-3}"
mk=() zp=() ck=() uz=()
for _ in $(seq "$runs"); do
  mk+=("$(seconds make_ours)")
  zp+=("$(seconds make_peer)")
done
(cd "$work/tree" && find . -type f -print0 | xargs -0 md5sum >"$work/sums")
check_ours >/dev/null || { echo "bench release: checkrelease did not find the release clean" >&2; exit 1; }
for _ in $(seq "$runs"); do
  ck+=("$(seconds check_ours)")
  uz+=("$(seconds check_peer)")
done
report() { # name peer-name ours-times... -- peer-times...
  local name=$1 peer=$2 o p
  shift 2
  o=$(printf '%s\n' "${@:1:$runs}" | median "$runs")
  p=$(printf '%s\n' "${@:$((runs + 1))}" | median "$runs")
  awk -v n="$bytes" -v o="$o" -v p="$p" -v name="$name" -v peer="$peer" \
    'BEGIN { printf "BENCH %s ours=%.0f %s=%.0f ratio=%.2f\n", name, n / o / 1e6, peer, n / p / 1e6, p / o }'
}
report mkrelease zip "${mk[@]}" "${zp[@]}"
report checkrelease unzip+md5sum "${ck[@]}" "${uz[@]}"
echo "tree: $bytes bytes; packages: ours $(stat -c %s "$work/ours/bench_1.zip") bytes, zip's $(stat -c %s "$work/peer.zip") bytes"
