#!/bin/sh
# quindral-logger recording from the emulator without --duration, ended by SIGINT (Ctrl-C) once it has
# written lines: it exits 0, prints the file's path last, and the file ends with a whole line.
# Usage: logger-interrupt.sh QUINDRAL-LOGGER QUINDRAL-EMULATOR
logger=$1 emulator=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/fifo" || exit 1
"$emulator" --udp 127.0.0.1:0 --model QD320003 --ch 0=sine:1000:1 >"$dir/fifo" &
pid=$!
exec 3<"$dir/fifo"
read -r word spec <&3 || exit 1
"$logger" "$spec" --out "$dir/i.csv" --include-data >"$dir/out" 2>"$dir/err" &
logger_pid=$!
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
i=0
while [ "$(lines "$dir/i.csv")" -lt 5 ] && [ $i -lt 300 ]; do
    sleep 0.2
    i=$((i + 1))
done
kill -INT $logger_pid
wait $logger_pid
echo "logger exit $?"
sed -n '1s/\t.*//p' "$dir/out"
[ "$(tail -n 1 "$dir/out")" = "$dir/i.csv" ] && echo "path printed"
[ "$(tail -c 1 "$dir/i.csv" | od -An -c | tr -d ' ')" = '\n' ] && echo "whole last line"
awk -F, 'NR > 2 && NF != 14 + $13 { bad = 1 } END { if (!bad) print "every line whole" }' "$dir/i.csv"
kill -TERM $pid
wait $pid
echo "emulator exit $?"
