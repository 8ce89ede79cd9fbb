#!/bin/sh
# A save by quindral-logger over an existing file on a small tmpfs that fails, first made read-only,
# then full: each time the logger exits 1 and the old file and nothing else is left. Needs a private
# mount namespace (unshare -m) where tmpfs can be mounted; exits 77 (skipped) otherwise.
# Usage: logger-full-or-readonly-save.sh QUINDRAL-LOGGER
logger=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
unshare -m true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
awk 'BEGIN { for (i = 0; i < 200; i++) printf "%.9f\n", sin(2 * 3.14159265358979 * i / 20) }' >"$dir/sine.txt"
exec unshare -m sh -c '
logger=$1 dir=$2
mkdir "$dir/mnt" && mount -t tmpfs -o size=256k tmpfs "$dir/mnt" 2>/dev/null || { echo "cannot mount tmpfs"; exit 77; }
save() { "$logger" --replay "$dir/sine.txt" --rate 20000 --interval 0.1 --frames 50 --save --out "$dir/mnt/keep.csv" \
    >/dev/null 2>"$dir/err"; echo "$1: exit $? $(grep -c "cannot save" "$dir/err") report"; }
echo "old content" >"$dir/mnt/keep.csv"
mount -o remount,ro "$dir/mnt" || exit 1
save read-only
cat "$dir/mnt/keep.csv"
mount -o remount,rw "$dir/mnt" || exit 1
dd if=/dev/zero of="$dir/mnt/filler" bs=4k 2>/dev/null
save full
cat "$dir/mnt/keep.csv"
rm "$dir/mnt/filler"
ls -A "$dir/mnt"
save "room again"
tail -n 1 "$dir/mnt/keep.csv" | cut -d, -f2
umount "$dir/mnt"
' sh "$logger" "$dir"
