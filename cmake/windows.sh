#!/usr/bin/env bash
# Cross-builds everything that builds for 32-bit Windows into build/windows (mingw-w64 i686,
# static, with a libcurl built once from Debian's curl source package). With "test", runs every
# test under Wine and closes with one line "WINE-TESTS: <N> passed, <M> failed", counting
# GoogleTest test cases that really ran; the exit status is non-zero when any failed, when none
# ran, or when the build failed.
# usage: bash cmake/windows.sh [test]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SRC="${UPDATER_WINDOWS_SOURCE:-$ROOT}"
BUILD="${UPDATER_WINDOWS_BUILD:-$ROOT/build/windows}"
DEPS="$ROOT/build/windows-deps"
JOBS="${JOBS:-$(nproc)}"
MINGW="$ROOT/cmake/mingw"
mode="${1:-build}"

log() { printf '== %s\n' "$*" >&2; }
case "$mode" in build | test) ;; *) echo "usage: bash cmake/windows.sh [test]" >&2; exit 2 ;; esac

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix cmake ninja; do
  command -v "$tool" >/dev/null || { echo "missing $tool (./run deps installs it)" >&2; exit 1; }
done

bash "$MINGW/build-deps.sh" "$DEPS/prefix" "$DEPS"

log "configuring the Windows build in $BUILD"
cmake -S "$SRC" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw32.cmake" \
  -DUPDATER_WINDOWS_DEPS="$DEPS/prefix" \
  -DCMAKE_BUILD_TYPE=Debug >"$BUILD.configure.log" 2>&1 || {
  cat "$BUILD.configure.log" >&2
  echo "WINE-TESTS: 0 passed, 1 failed"
  exit 1
}

# Keep going past a target that fails, so every test that does build still runs; the failure
# still fails the run.
log "building for Windows"
build_status=0
start=$(date +%s)
cmake --build "$BUILD" -j "$JOBS" -- -k 0 >"$BUILD/build.log" 2>&1 || build_status=1
if [ $build_status -ne 0 ]; then
  grep -E '^FAILED: |error:' "$BUILD/build.log" | head -n 40 >&2
  log "the Windows build failed (log: $BUILD/build.log)"
else
  log "built in $(($(date +%s) - start)) s"
fi

# Statically linked: every program imports only what Windows itself provides. A program that
# is shipped (listed in shipped/ by shipped_program) imports statically only KnownDLLs, which
# Windows always takes from the system directory: any other DLL named in its import table is
# looked for in the program's folder first, where a planted one would run inside the program.
# Those are delay-loaded from the system directory instead (cmake/mingw/project.cmake).
system_dlls='^(kernel32|user32|gdi32|gdiplus|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|ws2_32|mswsock|iphlpapi|bcrypt|crypt32|secur32|winmm|msvcrt|ntdll|rpcrt4|version|uxtheme|dwmapi|imm32|msimg32|psapi|userenv|wldap32|normaliz)\.dll$'
known_dlls='^(ntdll|kernel32|kernelbase|advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
shipped=" $(cat "$BUILD"/shipped/*.txt 2>/dev/null | tr '\n' ' ') "
for exe in "$BUILD"/bin/*.exe; do
  [ -f "$exe" ] || continue
  imports="$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')"
  foreign="$(grep -vE "$system_dlls" <<<"$imports" || true)"
  if [ -n "$foreign" ]; then
    log "$(basename "$exe") needs DLLs that Windows does not have: $(echo $foreign)"
    build_status=1
  fi
  if [[ $shipped == *" $exe "* ]]; then
    searched="$(grep -vE "$known_dlls" <<<"$imports" || true)"
    if [ -n "$searched" ]; then
      log "$(basename "$exe") is shipped but imports DLLs that are not KnownDLLs: $(echo $searched)"
      build_status=1
    fi
  fi
done
if [ -z "$(ls "$BUILD"/shipped/*.txt 2>/dev/null)" ]; then
  log "no shipped programs are listed in $BUILD/shipped"
  build_status=1
fi

if [ "$mode" = build ]; then
  exit $build_status
fi

for tool in wine wineserver python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (./run deps installs it)" >&2; echo "WINE-TESTS: 0 passed, 1 failed"; exit 1; }
done
export WINEPREFIX="$BUILD/wineprefix" WINEARCH=win32 WINEDEBUG=-all
# A prefix belongs to the user that made it (it names that user's server directory): one made
# by another user is made anew.
if [ -d "$WINEPREFIX" ] && [ "$(stat -c %U "$WINEPREFIX")" != "$(id -un)" ]; then
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
bash "$MINGW/wine-run.sh" --prepare || { echo "WINE-TESTS: 0 passed, 1 failed"; exit 1; }
xvfb_pid=""
cleanup() {
  bash "$MINGW/wine-run.sh" --server -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Tests that open windows (labelled "window" or "e2e") get a virtual display; the rest run
# without one. Listing the labels lists each program's tests under Wine; that Wine is ended
# before the display exists, since Wine's desktop keeps the display it started with.
bash "$MINGW/wine-run.sh" --server -p </dev/null >>"$BUILD/wine.log" 2>&1 || true
labels="$(ctest --test-dir "$BUILD" --print-labels 2>/dev/null || true)"
bash "$MINGW/wine-run.sh" --server -k 2>/dev/null || true
bash "$MINGW/wine-run.sh" --server -w 2>/dev/null || true
if grep -qxE '\s*(window|e2e)' <<<"$labels"; then
  command -v Xvfb >/dev/null || { echo "missing Xvfb (./run deps installs it)" >&2; exit 1; }
  # Xvfb picks a free display and writes its number once it accepts clients.
  rm -f "$BUILD/xvfb.display"
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$BUILD/xvfb.display" 2>"$BUILD/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$BUILD/xvfb.display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$BUILD/xvfb.display" ] || { cat "$BUILD/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$BUILD/xvfb.display")"
else
  unset DISPLAY
fi

# One server for the whole run: each cold Wine start would otherwise cost seconds. It and
# Wine's own services, started here once, keep none of this script's output open.
if ! bash "$MINGW/wine-run.sh" --server -p </dev/null >>"$BUILD/wine.log" 2>&1; then
  tail -n 20 "$BUILD/wine.log" >&2
  echo "Wine did not start with the prefix $WINEPREFIX (remove it to make it anew)" >&2
  echo "WINE-TESTS: 0 passed, 1 failed"
  exit 1
fi
bash "$MINGW/wine-run.sh" cmd /c exit </dev/null >>"$BUILD/wine.log" 2>&1 || true

log "running the Windows tests under Wine"
start=$(date +%s)
results="$BUILD/wine-tests.xml"
rm -f "$results"
ctest --test-dir "$BUILD" -j "$JOBS" --timeout 600 --output-on-failure \
  --test-output-size-passed 1048576 --test-output-size-failed 1048576 --test-output-truncation head \
  --output-junit "$results" >"$BUILD/ctest.log" 2>&1 || true
grep -E 'tests passed|tests failed|\*\*\*|Failed|Not Run|Timeout' "$BUILD/ctest.log" | grep -v '^ *[0-9]*/[0-9]* Test.*Passed' | head -n 60 >&2 || true
log "Wine tests took $(($(date +%s) - start)) s (log: $BUILD/ctest.log)"

if [ $build_status -ne 0 ]; then
  log "the Windows build failed: these are the tests of what did build"
fi
test_status=0
python3 "$MINGW/count-gtest-results.py" "$results" || test_status=$?
[ $build_status -eq 0 ] || exit 1
exit $test_status
