#!/bin/sh
# quindral-meter measure through the library on the emulator, which plays a sine of FREQ Hz and 1 V on
# pod channel A of MODEL over loopback UDP. Prints whether the frequency read is within 1.5 % of it, the
# meter's exit status, then the emulator's.
# Usage: meter-measure-emulator.sh QUINDRAL-EMULATOR QUINDRAL-METER MODEL FREQ
emulator=$1 meter=$2 model=$3 freq=$4
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/fifo" || exit 1
"$emulator" --udp 127.0.0.1:0 --model "$model" --ch "0=sine:$freq:1" >"$dir/fifo" &
pid=$!
exec 3<"$dir/fifo"
read -r word spec <&3 || exit 1
"$meter" measure "$spec" --cycles 20 >"$dir/out"
status=$?
# The screen's text: "9<TAB>Freq<TAB>1.000 kHz<TAB>±0.41%".
awk -F '\t' -v want="$freq" '$2 == "Freq" {
    split($3, p, " "); f = p[1]
    if (p[2] == "kHz") f *= 1000; else if (p[2] == "MHz") f *= 1e6; else if (p[2] != "Hz") f = -1
    d = f - want; if (d < 0) d = -d
    found = 1
    print (d <= 0.015 * want) ? "freq ok" : "freq off: " $3
} END { if (!found) print "freq none" }' "$dir/out"
echo "meter exit $status"
kill -TERM $pid
wait $pid
echo "emulator exit $?"
