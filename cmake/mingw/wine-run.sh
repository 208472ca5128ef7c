#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CMake's cross-compiling emulator for the
# Windows build, so ctest and the test runner start test programs the same way.
# usage: wine-run.sh PROGRAM.exe [ARGS...]
#        wine-run.sh --prepare            make the prefix only
#        wine-run.sh --server [ARGS...]   run this prefix's wineserver (-p, -k) as the programs run
#
# Wine leaves read-only files to the host's permission checks, which root passes; Windows
# refuses to write a read-only file even for an administrator. So root runs Wine without the
# capabilities that override file permissions (UPDATER_WINE_ROOT_CAPS=keep leaves them).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/windows/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No installer dialogs for Mono or Gecko: the programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine links the profile's Documents, Desktop and the like into HOME: a home of its own beside
# the prefix keeps what the programs write there out of the user's real folders.
export HOME="$WINEPREFIX.home"
mkdir -p "$HOME"

wine_caps=()
if [ "$(id -u)" = 0 ] && [ "${UPDATER_WINE_ROOT_CAPS:-}" != keep ]; then
  caps=-dac_override,-dac_read_search,-fowner
  wine_caps=(setpriv --inh-caps="$caps" --bounding-set="$caps")
fi

# A new prefix is made once, by whichever run comes first.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "${wine_caps[@]}" wineboot -i </dev/null >/dev/null 2>&1 || true
      "${wine_caps[@]}" wineserver -w </dev/null >/dev/null 2>&1
    fi
  ) 9>>"$WINEPREFIX.lock"
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: could not make the Wine prefix $WINEPREFIX" >&2; exit 125; }
fi
# The profile's folders are plain folders of the prefix, never links out of it (a prefix made
# with another HOME links them there).
if [ "${1:-}" = --prepare ]; then
  find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0 |
    while IFS= read -r -d '' link; do
      rm -f "$link"
      mkdir -p "$link"
    done
fi
case "${1:-}" in
  --prepare) exit 0 ;;
  --server) shift; exec "${wine_caps[@]}" wineserver "$@" ;;
esac

# Variables that hold an absolute POSIX path (test data folders set by ctest) reach the program
# in Windows form; Wine's drive Z: is the host's root. The host's own variables stay as they are.
skip='^(PATH|HOME|PWD|OLDPWD|SHELL|USER|LOGNAME|MAIL|TMPDIR|TMP|TEMP|TERM|DISPLAY|XAUTHORITY|LANG|LANGUAGE|LC_.*|LOCPATH|XDG_.*|WINE.*|DBUS_.*|SSH_.*|LD_.*|CMAKE_.*|CTEST_.*|_)$'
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
"${wine_caps[@]}" wine "$@" </dev/null >"$out" 2>&1 || status=$?
exit $status
