#!/bin/sh
# scripts/soak --judge on made-up recordings: a line every 0.05 s for 100 s, one fault window from 20 s
# to 25 s, and lines taken out here and there. Prints each case's name and the lines it counts as lost.
# Usage: soak-judge.sh SOAK
soak=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
origin=$(date -d "2026-12-13 10:00:00" +%s) || exit 1
# case name, then the span of Time (seconds, both ends open) whose lines are taken out
while read -r name from to; do
    mkdir "$dir/$name"
    {
        echo "# Filename=x.csv Time=12/13/26-10:00:00.000 VN=QD320003 ID=X"
        echo "Time,Source,Vpp,"
        awk -v from="$from" -v to="$to" 'BEGIN {
            for (k = 0; k <= 2000; k++) { t = k * 0.05; if (!(t > from + 1e-9 && t < to - 1e-9)) printf "%.6f,POD Ch A,1,\n", t }
        }'
    } >"$dir/$name/soak.csv"
    echo "$((origin + 20)) $((origin + 25)) drop=5" >"$dir/$name/windows"
    echo "$origin $((origin + 100))" >"$dir/$name/span"
    "$soak" --judge "$dir/$name" >"$dir/out"
    echo "$name: exit $? $(grep '^lines lost' "$dir/out"), $(grep '^lines written' "$dir/out")"
done <<CASES
whole 0 0
in-window 20 25
late-recovery 30 44
healthy-gap 50 60
past-recovery 30 55
stopped-early 90 200
CASES
