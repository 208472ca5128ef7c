#!/usr/bin/env bash
# The whole update through the real program, click to exit, beside the peer tools doing the same
# work: BENCH update ours=<s> peers=<s> ratio=<peers/ours>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
BIN="${BIN:-$ROOT/build/bin}"
[ -x "$BIN/updater" ] || { echo "no $BIN/updater: build the release preset first" >&2; exit 1; }
PACKAGE="$(bash "$ROOT/bench/zip/ensure_package.sh")"
python3 "$ROOT/bench/update/measure.py" "$PACKAGE" "$BIN" "$ROOT/build/bench-data/update" \
  "${ROUNDS:-3}"
