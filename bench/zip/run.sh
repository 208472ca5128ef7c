#!/usr/bin/env bash
# Extraction speed of the updater's archive reader (build/bin/unpack) against Info-ZIP unzip
# and bsdtar on a 2,000-file, 290 MB package, and unpack's peak memory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
UNPACK="${UNPACK:-$ROOT/build/bin/unpack}"
DATA="$ROOT/build/bench-data/zip"
PACKAGE="$DATA/package.zip"
[ -x "$UNPACK" ] || { echo "no $UNPACK: build the release preset first" >&2; exit 1; }
mkdir -p "$DATA"

# Made once; made again only when the script that makes it changes.
stamp="$(sha256sum "$ROOT/bench/zip/make_package.py" | cut -c1-16)"
if [ ! -f "$PACKAGE" ] || [ "$(cat "$DATA/package.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "making the benchmark package" >&2
  python3 "$ROOT/bench/zip/make_package.py" "$PACKAGE.tmp"
  mv "$PACKAGE.tmp" "$PACKAGE"
  echo "$stamp" > "$DATA/package.stamp"
fi

python3 "$ROOT/bench/zip/measure.py" "$PACKAGE" "$DATA" "$UNPACK" "${ROUNDS:-5}"

# The last extractions of each tool are still there: ours must equal unzip's.
if diff -r "$DATA/out-ours" "$DATA/out-unzip" >/dev/null; then
  echo "unpack tree identical to unzip's"
else
  echo "unpack tree differs from unzip's" >&2
  exit 1
fi
