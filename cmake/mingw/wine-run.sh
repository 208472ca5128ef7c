#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CMake's cross-compiling emulator for the
# Windows build, so ctest and the test runner start test programs the same way.
# usage: wine-run.sh PROGRAM.exe [ARGS...]   or   wine-run.sh --prepare (make the prefix only)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"

export WINEPREFIX="${WINEPREFIX:-$ROOT/build/windows/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No installer dialogs for Mono or Gecko: the programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# A new prefix is made once, by whichever run comes first.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: could not make the Wine prefix $WINEPREFIX" >&2; exit 125; }
fi
[ "${1:-}" = --prepare ] && exit 0

# Variables that hold an absolute POSIX path (test data folders set by ctest) reach the program
# in Windows form; Wine's drive Z: is the host's root. The host's own variables stay as they are.
skip='^(PATH|HOME|PWD|OLDPWD|SHELL|USER|LOGNAME|MAIL|TMPDIR|TMP|TEMP|TERM|DISPLAY|XAUTHORITY|LANG|LANGUAGE|LC_.*|XDG_.*|WINE.*|DBUS_.*|SSH_.*|LD_.*|CMAKE_.*|CTEST_.*|_)$'
while IFS= read -r name; do
  [[ $name =~ $skip ]] && continue
  value="${!name-}"
  if [[ $value == /* && $value != *:* ]]; then
    export "$name=Z:${value//\//\\}"
  fi
done < <(compgen -e)

exec wine "$@"
