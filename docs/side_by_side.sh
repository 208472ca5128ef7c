#!/usr/bin/env bash
# Remakes docs/panels/PANEL.png: each panel of the window at 150 % (144 DPI) as the Linux painter
# (Cairo + Pango) draws it, beside what the Windows painter (GDI) draws for the same panel under
# Wine, both headless, with the same texts. The Linux side is the render test's picture (the way the golden
# images are made), the Windows side panel_snapshots.exe's. Needs the native build (build/asan,
# or NATIVE_BUILD=DIR) and builds the Windows one (build/windows) if needed.
# usage: bash docs/side_by_side.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NATIVE="${NATIVE_BUILD:-$ROOT/build/asan}"
WINDOWS="$ROOT/build/windows"
OUT="$ROOT/docs/panels"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
panels="component_init component_download component_install component_failed"

[ -x "$NATIVE/bin/uikit_render_tests" ] || cmake --build "$NATIVE" --target uikit_render_tests
# The render test writes each picture before comparing it with its golden image; a difference
# is the tests' business, not this script's.
find "$NATIVE/tests/uikit" -maxdepth 1 -name 'component_*_150.png' -delete
"$NATIVE/bin/uikit_render_tests" --gtest_filter='*PanelImage*' >"$WORK/native.log" 2>&1 || true
for p in $panels; do
  [ -f "$NATIVE/tests/uikit/${p}_150.png" ] || { cat "$WORK/native.log" >&2; exit 1; }
done

JOBS="${JOBS:-6}" bash "$ROOT/cmake/windows.sh" build >/dev/null || true
[ -f "$WINDOWS/bin/panel_snapshots.exe" ] || { echo "panel_snapshots.exe was not built" >&2; exit 1; }
# Wine's ANSI code page is GBK under a Chinese locale, compiled here when the system lacks it.
export WINEPREFIX="$WINDOWS/wineprefix"
locpath="${LOCPATH:-}"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  localedef -i zh_CN -f UTF-8 "$WORK/zh_CN.UTF-8" 2>/dev/null || true
  locpath="$WORK"
fi
mkdir -p "$WINEPREFIX" "$WORK/wine"
LOCPATH="$locpath" LC_ALL=zh_CN.UTF-8 bash "$ROOT/cmake/mingw/wine-run.sh" \
  "$WINDOWS/bin/panel_snapshots.exe" "Z:${WORK//\//\\}\\wine" 144

mkdir -p "$OUT"
for p in $panels; do
  label() { # image caption
    convert "$1" -background white -fill '#374151' -font DejaVu-Sans -pointsize 13 \
      label:"$2" -gravity center -append "$WORK/$p.$3.png"
  }
  label "$NATIVE/tests/uikit/${p}_150.png" "Linux: Cairo + Pango, 150 %" native
  label "$WORK/wine/$p.pam" "Windows (under Wine): GDI, 150 %" wine
  convert "$WORK/$p.native.png" -size 12x1 xc:white "$WORK/$p.wine.png" -background white +append \
    -define png:compression-level=9 -strip "$OUT/$p.png"
done
ls -l "$OUT"
