#!/usr/bin/env bash
# Backup, package application and verification of the 2,000-file benchmark package over an
# installation of the same files, each step timed beside the tools doing the same work in the
# same run: cp of the listed files, bsdtar -xf of the package, md5sum of the listed files.
#   STEP <step> ours=<s> <peer>=<s> ratio=<peer/ours>   (one line per step)
#   BENCH install ours=<s> peers=<s> ratio=<peers/ours>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
STEPS="${STEPS:-$ROOT/build/bin/bench_install_steps}"
DATA="$ROOT/build/bench-data/install"
ROUNDS="${ROUNDS:-5}"
[ -x "$STEPS" ] || { echo "no $STEPS: build the release preset first" >&2; exit 1; }
for tool in bsdtar md5sum cp xargs awk python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# The package of the archive benchmark.
PACKAGE="$(bash "$ROOT/bench/zip/ensure_package.sh")"

rm -rf "$DATA"
mkdir -p "$DATA/files"
bsdtar -xf "$PACKAGE" -C "$DATA/files"
# The manifest's list: every file of the package, backslash-separated, with its digest; and the
# same names NUL-separated for the peer tools.
(cd "$DATA/files" && find . -type f -print0 | sort -z | sed -z 's|^\./||') > "$DATA/names0"
(cd "$DATA/files" && xargs -0 -a "$DATA/names0" md5sum) |
  python3 -c '
import sys
for line in sys.stdin:
    digest, name = line.rstrip("\n").split("  ", 1)
    print(name.replace("/", "\\") + "\t" + digest)
' > "$DATA/list"
count=$(tr -cd '\0' < "$DATA/names0" | wc -c)

now() { date +%s.%N; }
results="$DATA/rounds.txt"
: > "$results"
# Ours: the program times each step itself.
run_ours() {
  sync
  (cd "$w/cwd" && UPDATER_SYSROOT="$w/sysroot" ${ON_CORES[@]+"${ON_CORES[@]}"} "$w/install/updater.exe" "$DATA/list" \
    "$w/download" pkg.zip > /dev/null 2> "$w/ours.txt") || {
    cat "$w/ours.txt" >&2
    echo "the installation steps failed their verification" >&2
    exit 1
  }
  ours=$(tail -n 1 "$w/ours.txt")
}
# The peers on a copy of the same installation.
run_peers() {
  sync
  mkdir -p "$w/peer-bak"
  t0=$(now)
  (cd "$w/peer" && xargs -0 -a "$DATA/names0" cp --parents -t "$w/peer-bak")
  t1=$(now)
  bsdtar -xf "$PACKAGE" -C "$w/peer"
  t2=$(now)
  (cd "$w/peer" && xargs -0 -a "$DATA/names0" md5sum > /dev/null)
  t3=$(now)
}
for round in $(seq "$ROUNDS"); do
  w="$DATA/round"
  rm -rf "$w"
  mkdir -p "$w/download" "$w/cwd/log" "$w/sysroot"
  cp -a "$DATA/files" "$w/install"
  cp -a "$DATA/files" "$w/peer"
  cp "$STEPS" "$w/install/updater.exe"
  cp "$PACKAGE" "$w/download/pkg.zip"
  # Each side starts with nothing left to write back; the order alternates between rounds.
  if [ $((round % 2)) -eq 1 ]; then run_ours; run_peers; else run_peers; run_ours; fi
  awk -v o="$ours" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" \
    'BEGIN { printf "%s cp=%.4f bsdtar=%.4f md5sum=%.4f\n", o, t1 - t0, t2 - t1, t3 - t2 }' >> "$results"
done
rm -rf "$DATA/round"

python3 - "$results" "$count" <<'PY'
import statistics
import sys

rounds = [dict(kv.split("=") for kv in line.split()) for line in open(sys.argv[1])]
def med(key):
    return statistics.median(float(r[key]) for r in rounds)
b, a, v = med("backup"), med("apply"), med("verify")
cp, tar, md5 = med("cp"), med("bsdtar"), med("md5sum")
print("# %s files, medians of %d rounds" % (sys.argv[2], len(rounds)))
for step, ours, peer, name in (("backup", b, cp, "cp"), ("apply", a, tar, "bsdtar"),
                               ("verify", v, md5, "md5sum")):
    print("STEP %-6s ours=%.3f %s=%.3f ratio=%.2f" % (step, ours, name, peer, peer / ours))
ours, peers = b + a + v, cp + tar + md5
print("BENCH install ours=%.3f peers=%.3f ratio=%.2f" % (ours, peers, peers / ours))
PY
