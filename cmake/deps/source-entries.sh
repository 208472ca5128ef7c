#!/usr/bin/env bash
# Prints, for every binary package source that apt is configured with, the same source with its
# type changed to deb-src, so that apt-get source can fetch from wherever this machine already
# takes its packages. One-line entries come out as one-line entries, deb822 stanzas as stanzas:
#   source-entries.sh APT_DIR list      one-line "deb-src ..." entries
#   source-entries.sh APT_DIR sources   deb822 stanzas with "Types: deb-src"
# Sources that are disabled ("Enabled: no", or files not ending in .list/.sources) are skipped,
# and so is OWN_FILE (the file these entries go to), so that running again changes nothing.
set -euo pipefail
APT_DIR="$1"
FORM="$2"
OWN="${3:-updater-src}"

list_files() { # suffix
  local f
  if [ "$1" = list ] && [ -f "$APT_DIR/sources.list" ]; then echo "$APT_DIR/sources.list"; fi
  for f in "$APT_DIR"/sources.list.d/*."$1"; do
    [ -f "$f" ] || continue
    [ "$(basename "$f" ".$1")" = "$OWN" ] && continue
    echo "$f"
  done
}

case "$FORM" in
  list)
    list_files list | while read -r f; do
      # "deb [options] URI SUITE COMPONENTS": the first word alone changes.
      sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f"
    done
    ;;
  sources)
    list_files sources | while read -r f; do
      # A stanza ends at a blank line. It is printed, comments left out, when its Types hold
      # "deb" and it is not disabled; its Types line becomes "Types: deb-src".
      awk '
        function flush() {
          if (n > 0 && binary && !disabled) {
            for (i = 1; i <= n; i++) print lines[i]
            print ""
          }
          n = 0; binary = 0; disabled = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:" {
          for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
          lines[++n] = "Types: deb-src"
          next
        }
        tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
        { lines[++n] = $0 }
        END { flush() }
      ' "$f"
    done
    ;;
  *)
    echo "usage: source-entries.sh APT_DIR list|sources [OWN_FILE]" >&2
    exit 2
    ;;
esac
