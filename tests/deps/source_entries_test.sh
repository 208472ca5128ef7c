#!/usr/bin/env bash
# deb-src entries derived from a fixture apt directory: every enabled binary source comes back
# with its type changed and nothing else; disabled ones, comments and our own file do not.
# usage: source_entries_test.sh SOURCE_ENTRIES_SCRIPT
set -euo pipefail
script="$1"
apt="$(mktemp -d)"
trap 'rm -rf "$apt"' EXIT
mkdir -p "$apt/sources.list.d"

cat >"$apt/sources.list" <<'L'
# a comment
deb [signed-by=/k.gpg] file:///srv/mirror/one alpha main contrib
#deb file:///srv/mirror/commented alpha main
deb-src file:///srv/mirror/one alpha main
L
cat >"$apt/sources.list.d/extra.list" <<'L'
  deb	file:///srv/mirror/two beta main
L
# A stanza with a folded field: its body comes back unchanged.
three='URIs: file:///srv/mirror/three
Suites: gamma gamma-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----'
cat >"$apt/sources.list.d/a.sources" <<S
Types: deb
# a comment inside the stanza
$three

Types: deb
URIs: file:///srv/mirror/off
Suites: delta
Components: main
Enabled: no

Types: deb-src
URIs: file:///srv/mirror/srconly
Suites: epsilon
Components: main
S
cat >"$apt/sources.list.d/b.sources" <<'S'
Types: deb deb-src
URIs: file:///srv/mirror/four
Suites: zeta
Components: main
S
# Our own output and files that apt does not read stay out.
printf 'Types: deb\nURIs: file:///srv/mirror/own\nSuites: own\nComponents: main\n' \
  >"$apt/sources.list.d/updater-src.sources"
printf 'deb file:///srv/mirror/disabled eta main\n' >"$apt/sources.list.d/x.list.disabled"

expected_list='deb-src [signed-by=/k.gpg] file:///srv/mirror/one alpha main contrib
deb-src	file:///srv/mirror/two beta main'
expected_sources="Types: deb-src
$three

"'Types: deb-src
URIs: file:///srv/mirror/four
Suites: zeta
Components: main'

status=0
check() { # form expected
  local got
  got="$(bash "$script" "$apt" "$1")"
  if [ "$got" != "$2" ]; then
    echo "FAIL: $1 entries differ" >&2
    diff <(echo "$2") <(echo "$got") >&2 || true
    status=1
  fi
}
check list "$expected_list"
check sources "$expected_sources"

# A machine without any sources configured gives nothing, and no error.
empty="$(mktemp -d)"
trap 'rm -rf "$apt" "$empty"' EXIT
[ -z "$(bash "$script" "$empty" list)$(bash "$script" "$empty" sources)" ] || { echo "FAIL: empty" >&2; status=1; }
exit $status
