#!/usr/bin/env bash
# Makes the 2,000-file benchmark package once (again only when its generator changes) and
# prints its path. Shared by the benchmarks that work on that package.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DATA="$ROOT/build/bench-data/zip"
PACKAGE="$DATA/package.zip"
mkdir -p "$DATA"
stamp="$(sha256sum "$ROOT/bench/zip/make_package.py" | cut -c1-16)"
if [ ! -f "$PACKAGE" ] || [ "$(cat "$DATA/package.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "making the benchmark package" >&2
  python3 "$ROOT/bench/zip/make_package.py" "$PACKAGE.tmp"
  mv "$PACKAGE.tmp" "$PACKAGE"
  echo "$stamp" > "$DATA/package.stamp"
fi
echo "$PACKAGE"
