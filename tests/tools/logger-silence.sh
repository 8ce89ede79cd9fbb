#!/bin/sh
# quindral-logger records from the emulator for DURATION seconds; once it has written lines the device
# falls silent (its line stays open, nothing is answered) until the logger has reported the loss and at
# least one failed attempt to reconnect, then it answers again. Prints whether the logger reported the
# loss, a failed attempt and the reconnection, went on recording after the silence, and its exit status.
# Usage: logger-silence.sh QUINDRAL-LOGGER QUINDRAL-EMULATOR DURATION
logger=$1 emulator=$2 duration=$3
dir=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill -TERM $pid 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/control" "$dir/out" || exit 1
"$emulator" --udp 127.0.0.1:0 --model QD320003 --ch 0=sine:1000:1 --faults-from-stdin \
    <"$dir/control" >"$dir/out" &
pid=$!
exec 5>"$dir/control" 3<"$dir/out"
rm -f "$dir/control" "$dir/out"
read -r word spec <&3 || { echo "emulator did not start"; exit 1; }
"$logger" "$spec" --channels 0 --duration "$duration" --loss-after 1 --out "$dir/silence.csv" \
    >"$dir/logger.out" 2>"$dir/logger.err" &
logger_pid=$!
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
# Waits up to a minute for a line matching $1 in the logger's messages.
wait_for_message() {
    i=0
    while ! grep -q "$1" "$dir/logger.err" && [ $i -lt 300 ]; do
        sleep 0.2
        i=$((i + 1))
    done
}
i=0
while [ "$(lines "$dir/silence.csv")" -lt 6 ] && [ $i -lt 300 ]; do
    sleep 0.2
    i=$((i + 1))
done
echo "silence=0" >&5
read -r answer <&3
echo "$answer"
wait_for_message "^quindral-logger: no answer at"
before=$(lines "$dir/silence.csv")
echo "healthy" >&5
read -r answer <&3
echo "$answer"
wait $logger_pid
echo "logger exit $?"
grep -q "^quindral-logger: lost the device at [0-9.]* s" "$dir/logger.err" && echo "loss reported"
grep -q "^quindral-logger: no answer at [0-9.]* s" "$dir/logger.err" && echo "failed attempt while silent"
grep -q "^quindral-logger: reconnected at [0-9.]* s" "$dir/logger.err" && echo "reconnection reported"
[ "$(lines "$dir/silence.csv")" -gt $((before + 5)) ] && echo "lines after the silence"
