#!/usr/bin/env bash
# Extraction speed of the updater's archive reader (build/bin/unpack) against Info-ZIP unzip
# and bsdtar on a 2,000-file, 290 MB package, and unpack's peak memory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/cores.sh"
UNPACK="${UNPACK:-$ROOT/build/bin/unpack}"
DATA="$ROOT/build/bench-data/zip"
[ -x "$UNPACK" ] || { echo "no $UNPACK: build the release preset first" >&2; exit 1; }
PACKAGE="$(bash "$ROOT/bench/zip/ensure_package.sh")"

python3 "$ROOT/bench/zip/measure.py" "$PACKAGE" "$DATA" "$UNPACK" "${ROUNDS:-5}"

# The last extractions of each tool are still there: ours must equal unzip's.
if diff -r "$DATA/out-ours" "$DATA/out-unzip" >/dev/null; then
  echo "unpack tree identical to unzip's"
else
  echo "unpack tree differs from unzip's" >&2
  exit 1
fi
