#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CMake's cross-compiling emulator for the
# Windows build, so ctest and the test runner start test programs the same way.
# usage: wine-run.sh PROGRAM.exe [ARGS...]
#        wine-run.sh --prepare            make the prefix only
#        wine-run.sh --server [ARGS...]   run this prefix's wineserver (-p, -k) as the programs' user
#
# Wine leaves read-only files to the host's permission checks, which root passes; Windows
# refuses to write a read-only file even for an administrator. So when root runs this and the
# test user that windows.sh sets up (WINE_TEST_USER) owns the prefix, Wine runs as that user.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
WINE_TEST_USER="${WINE_TEST_USER:-updater-wine}"

export WINEPREFIX="${WINEPREFIX:-$ROOT/build/windows/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No installer dialogs for Mono or Gecko: the programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

as_user=()
if [ "$(id -u)" = 0 ] && id -u "$WINE_TEST_USER" >/dev/null 2>&1 &&
  [ "$(stat -c %U "$WINEPREFIX" 2>/dev/null)" = "$WINE_TEST_USER" ]; then
  as_user=(setpriv --reuid="$WINE_TEST_USER" --regid="$WINE_TEST_USER" --init-groups)
  # Wine links the profile's folders into HOME; give it one of the user's own.
  export HOME="$WINEPREFIX.home" USER="$WINE_TEST_USER" LOGNAME="$WINE_TEST_USER"
fi

# A new prefix is made once, by whichever run comes first.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "${as_user[@]}" wineboot -i </dev/null >/dev/null 2>&1 || true
      "${as_user[@]}" wineserver -w </dev/null >/dev/null 2>&1
    fi
  ) 9>>"$WINEPREFIX.lock"
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: could not make the Wine prefix $WINEPREFIX" >&2; exit 125; }
fi
case "${1:-}" in
  --prepare) exit 0 ;;
  --server) shift; exec "${as_user[@]}" wineserver "$@" ;;
esac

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

# The program's output goes through a file: processes that outlive it under Wine (a console
# host, a started client, a service) would otherwise hold the caller's pipe open, and ctest
# would wait for them forever.
out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
trap 'cat "$out"; rm -f "$out"' EXIT
status=0
"${as_user[@]}" wine "$@" </dev/null >"$out" 2>&1 || status=$?
exit $status
