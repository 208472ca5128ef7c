#!/bin/sh
# Archives made by Info-ZIP zip, and what Info-ZIP unzip extracts from each (NAME.expected/).
# Usage: make_infozip_fixtures.sh OUTDIR
set -eu
out=$1
work="$out/infozip-src"
rm -rf "$work"
mkdir -p "$work/tree/dir/sub" "$work/tree/empty_dir"
cd "$work/tree"
printf 'hello from dir\n' > dir/a.txt
# Compressible and long enough to take several 16 KiB blocks.
i=0
while [ $i -lt 4000 ]; do echo "line $i of a repetitive text that deflates well"; i=$((i + 1)); done > dir/sub/long.txt
head -c 70000 /dev/zero | tr '\0' 'z' > dir/sub/zeros.txt
: > empty.txt
printf 'read only\n' > readonly.txt
chmod 444 readonly.txt
# Fixed times (2021-03-04 05:06:08 UTC) so the extended timestamps are known.
find . -exec touch -h -d '2021-03-04 05:06:08 UTC' {} +
cd ..

# -X would drop the extra fields; they are kept so entries carry extended timestamps.
# Names are listed one by one (no -r) so the entry order does not depend on the file system.
all="dir dir/sub dir/sub/long.txt dir/sub/zeros.txt dir/a.txt empty_dir empty.txt readonly.txt"
# shellcheck disable=SC2086
(cd tree && TZ=UTC zip -q ../deflated.zip $all)
# shellcheck disable=SC2086
(cd tree && TZ=UTC zip -q -0 ../stored.zip $all)
(cd tree && TZ=UTC zip -q -P secret ../encrypted.zip dir dir/sub dir/sub/long.txt dir/sub/zeros.txt dir/a.txt empty.txt)
# Written to a pipe, zip cannot seek back, so every entry carries a data descriptor.
(cd tree && TZ=UTC zip -q - dir/a.txt dir/sub/long.txt empty.txt readonly.txt | cat > ../streamed.zip)
(cd tree && TZ=UTC zip -q -P secret - dir/a.txt dir/sub/long.txt | cat > ../streamed_encrypted.zip)
# -fz writes Zip64 records even for a small archive.
(cd tree && TZ=UTC zip -q -fz ../zip64.zip dir/a.txt)
cp zip64.zip "$out/infozip_zip64.zip"

for name in deflated stored encrypted streamed streamed_encrypted; do
  cp "$name.zip" "$out/infozip_$name.zip"
  rm -rf "$out/infozip_$name.expected"
  mkdir -p "$out/infozip_$name.expected"
  case $name in *encrypted) pw="-P secret" ;; *) pw="" ;; esac
  # shellcheck disable=SC2086
  TZ=UTC unzip -q -o $pw "$name.zip" -d "$out/infozip_$name.expected"
done
cd "$out"
rm -rf "$work"
