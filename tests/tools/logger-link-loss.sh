#!/bin/sh
# quindral-logger records from the emulator for DURATION seconds; once it has written lines the device
# goes away (the emulator is stopped) for GAP seconds and then comes back on the same address. Prints
# whether the logger reported the loss and the reconnection, kept every line written before the gap,
# shows the gap as a jump in Time, went on recording to the end, and its exit status.
# Usage: logger-link-loss.sh QUINDRAL-LOGGER QUINDRAL-EMULATOR DURATION GAP
logger=$1 emulator=$2 duration=$3 gap=$4
dir=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill -TERM $pid 2>/dev/null; rm -rf "$dir"' EXIT
start_emulator() {
    mkfifo "$dir/fifo" || exit 1
    "$emulator" --udp "127.0.0.1:$1" --model QD320003 --ch 0=sine:1000:1 >"$dir/fifo" &
    pid=$!
    exec 3<"$dir/fifo"
    rm -f "$dir/fifo"
    read -r word spec <&3 || { echo "emulator did not start"; exit 1; }
}
start_emulator 0
port=$(printf '%d' "0x${spec##*:}")
"$logger" "$spec" --channels 0 --duration "$duration" --loss-after 2 --out "$dir/loss.csv" >"$dir/out" 2>"$dir/err" &
logger_pid=$!
# Up to a minute for the first four lines, then the device goes away.
i=0
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
while [ "$(lines "$dir/loss.csv")" -lt 6 ] && [ $i -lt 300 ]; do
    sleep 0.2
    i=$((i + 1))
done
cp "$dir/loss.csv" "$dir/before.csv"
kill -TERM $pid
wait $pid
pid=
sleep "$gap"
start_emulator "$port"
wait $logger_pid
echo "logger exit $?"
kill -TERM $pid
wait $pid
pid=
grep -q "^quindral-logger: lost the device at [0-9.]* s" "$dir/err" && echo "loss reported"
grep -q "^quindral-logger: reconnected at [0-9.]* s" "$dir/err" && echo "reconnection reported"
[ "$(tail -n 1 "$dir/out")" = "$dir/loss.csv" ] && echo "path printed"
cmp -s -n "$(wc -c <"$dir/before.csv")" "$dir/before.csv" "$dir/loss.csv" && echo "lines before the gap kept"
awk -F, -v gap="$gap" -v duration="$duration" -v before="$(($(wc -l <"$dir/before.csv") - 2))" '
NR > 2 {
    t = $1 + 0
    if (n && t - last > jump) { jump = t - last; after = 0 }
    after++; last = t; n++
}
END {
    if (n > before && jump >= gap) print "a jump of at least " gap " s in Time"
    if (after >= 5) print "lines after the gap"
    if (duration - last < 3) print "recording at the end"
}' "$dir/loss.csv"
