#!/bin/sh
# Refreshes seeds/ from the test archives (tests/zip/make_*fixtures*), keeping the small
# ones: traversal names, links, modes, timestamps, encryption, data descriptors, damage.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/../../tests/zip/make_fixtures.py" "$tmp"
sh "$here/../../tests/zip/make_infozip_fixtures.sh" "$tmp"
rm -rf "$here/seeds"
mkdir -p "$here/seeds"
for f in py_traversal py_modes py_small py_prefixed py_ut_all py_ut_mtime_zero py_dos_host \
  py_long_names py_through_link bad_local_signature size_mismatch method12 \
  truncated_central_directory crc_mismatch stored_short deflate_ends_early unreadable_extra \
  overlap_shared_local overlap_nested local_name_differs \
  infozip_streamed_encrypted infozip_encrypted infozip_deflated; do
  cp "$tmp/$f.zip" "$here/seeds/$f.zip"
done
