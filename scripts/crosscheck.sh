#!/usr/bin/env bash
# The settings files must read the same in both builds: the 32-bit writer's
# files are checked by the 64-bit build and the 64-bit writer's files by the
# 32-bit build (run under qemu-i386). Expects build/ and build32/ as
# scripts/test.sh creates them.
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK64=build/tests/config/crosscheck/settings_crosscheck
CHECK32=build32/tests/config/crosscheck/settings_crosscheck
for program in "$CHECK64" "$CHECK32"; do
  if [ ! -x "$program" ]; then
    echo "crosscheck: $program is missing; build build/ and build32/ first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/from32" "$work/from64"

echo "== settings files: 32-bit writes, 64-bit reads"
qemu-i386 "$CHECK32" write "$work/from32"
"$CHECK64" check "$work/from32"

echo "== settings files: 64-bit writes, 32-bit reads"
"$CHECK64" write "$work/from64"
qemu-i386 "$CHECK32" check "$work/from64"

# Both builds must also have written the very same bytes.
for file in cncsettings.bin cncsettport.bin cnctools.bin cncinitcoord.bin; do
  cmp "$work/from32/$file" "$work/from64/$file"
done
echo "== settings files: identical in both builds"
