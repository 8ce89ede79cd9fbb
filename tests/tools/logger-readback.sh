#!/bin/sh
# Files written by quindral-logger, read back: for each case one line "CASE: N lines ok" (N data lines) or
# "CASE: <what is wrong>". Checked: header line 1, the column line, every data line's field count and
# number layout, history lines ending in "0" and live lines carrying their frame with --include-data,
# times never stepping back across the merged channels, the lower channel first at equal times.
# Usage: logger-readback.sh QUINDRAL-LOGGER replay
#        logger-readback.sh QUINDRAL-LOGGER emulator QUINDRAL-EMULATOR MODEL
logger=$1 source=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
if [ "$source" = replay ]; then
    # 1000 samples of a 1 kHz, 1 V sine at 100 kHz.
    awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%.9f\n", sin(2 * 3.14159265358979 * i / 100) }' >"$dir/sine.txt"
    run() { "$logger" --replay "$dir/sine.txt" --rate 100000 --interval 0.1 --frames 20 "$@"; }
    later=1
else
    emulator=$3 model=$4
    mkfifo "$dir/fifo" || exit 1
    "$emulator" --udp 127.0.0.1:0 --model "$model" --ch 0=sine:1000:1 --ch 1=square:250:0.5 >"$dir/fifo" &
    pid=$!
    exec 3<"$dir/fifo"
    read -r word spec <&3 || exit 1
    run() { "$logger" "$spec" --channels 0,1 --duration 4 "$@"; }
    later=2
fi

# check CASE FILE FORMAT: the verdict line.
check() {
    awk -v name="$1" -v path="$2" -v format="$3" -v sep="$([ "$3" = 0 ] && printf , || printf '\t')" '
    function fail(why) { print name ": line " NR ": " why; bad = 1; exit }
    function num(text, digits,   re, i) {
        re = "^-?[0-9]" (digits > 1 ? "[" dec "]" : "")
        for (i = 1; i < digits; i++) re = re "[0-9]"
        re = re "E[-+][0-9][0-9][0-9]+$"
        return text ~ re || text == "nan" || text == "inf" || text == "-inf"
    }
    function value(text) { gsub(/,/, ".", text); return text + 0 }
    BEGIN { FS = sep; dec = format == 2 ? ",." : "." }
    NR == 1 { if ($0 !~ ("^# Filename=" path " Time=[^ ]+ VN=QD[^ ]* ID=[^ ]*$")) fail("header: " $0); next }
    NR == 2 {
        want = "Time" sep "Source" sep "Vrms" sep "Freq" sep "Time" sep
        data = $0 == want "Size" sep "Data"
        if ($0 != want && !data) fail("columns: " $0)
        next
    }
    {
        if (!num($1, 10)) fail("time field " $1)
        if ($2 !~ /^(BNC|POD) Ch [AB]$/) fail("source " $2)
        for (i = 3; i <= 5; i++) if (!num($i, 7)) fail("field " i ": " $i)
        if (data && $6 == "0") { if (NF != 6) fail(NF " fields in a history line"); history++ }
        else if (data) {
            n = value($6)
            if (!num($6, 7) || NF != 7 + n) fail(NF " fields for a frame of " $6)
            for (i = 7; i < NF; i++) if (!num($i, 7)) fail("sample " $i)
            if ($NF != "") fail("no separator after the last sample")
            live++
        } else if (NF != 6 || $6 != "") fail(NF " fields")
        t = value($1)
        if (lines && t < last) fail("time steps back: " $1)
        if (lines && t == last && $2 < lastSource) fail("a higher channel first at " $1)
        if (value($5) != t) fail("statistic 16 " $5 " is not the time " $1)
        last = t; lastSource = $2; lines++
    }
    END {
        if (bad) exit 1
        if (NR < 2) { print name ": no column line"; exit 1 }
        printf "%s: %d lines%s ok\n", name, lines, data ? " (" history + 0 " history, " live + 0 " live)" : ""
    }' "$2"
}

# case NAME FORMAT ARGS...: runs the logger and checks its file.
case_() {
    name=$1 format=$2
    shift 2
    out="$dir/$name.csv"
    if ! run --out "$out" --format "$format" --stats Vrms,Freq,Time "$@" >"$dir/stdout" 2>"$dir/stderr"; then
        echo "$name: logger failed: $(cat "$dir/stderr")"
        return
    fi
    [ "$(tail -n 1 "$dir/stdout")" = "$out" ] || echo "$name: the last output line is not the file's path"
    check "$name" "$out" "$format"
}
case_ record0 0
case_ record1data 1 --include-data
case_ record2history 2 --include-data --record-after "$later" --cursor 100
case_ save0data 0 --save --include-data
case_ save2 2 --save
[ -n "$pid" ] && { kill -TERM "$pid"; wait "$pid"; }
