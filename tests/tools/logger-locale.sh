#!/bin/sh
# quindral-logger and quindral-meter format field in a locale that writes a decimal comma and dates as
# DD.MM.YYYY (built with localedef into a temporary folder): format 2 takes the comma, formats 0 and 1
# keep the point, the proposed file name takes the locale's date. Exits 77 (skipped) where the locale
# cannot be built.
# Usage: logger-locale.sh QUINDRAL-LOGGER QUINDRAL-METER
logger=$1 meter=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >/dev/null 2>&1 || { echo "cannot build de_DE.UTF-8"; exit 77; }
export LOCPATH="$dir" LC_ALL=de_DE.UTF-8
for f in 0 1 2; do "$meter" format field 1234.5678 --format $f; done
"$meter" format field 0.5 --time --format 2
awk 'BEGIN { for (i = 0; i < 200; i++) printf "%.9f\n", sin(2 * 3.14159265358979 * i / 20) }' >"$dir/sine.txt"
"$logger" --replay "$dir/sine.txt" --rate 20000 --interval 0.5 --frames 2 --format 2 --stats Time --dir "$dir" \
    >"$dir/out" || exit 1
path=$(tail -n 1 "$dir/out")
basename "$path" | sed 's/[0-9]/N/g'
sed -n '3,$p' "$path"
