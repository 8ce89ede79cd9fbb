#!/bin/sh
# quindral-meter measure through the library on the emulator, which plays SIGNAL (its --ch text for
# channel 0: SHAPE:FREQ:AMPL[:OFFSET[:DUTY]]) on pod channel A of MODEL over loopback UDP. Judges the
# screen's texts of the meter's readings against what was played: frequency within 1.5 % (FREQ 0: the
# meter finds none), V rms within 2 %, duty within 1.5 points (DUTY -: not judged), the lock state; prints
# one line with a verdict for each, then the meter's exit status, then the emulator's.
# Usage: meter-measure-emulator.sh QUINDRAL-EMULATOR QUINDRAL-METER MODEL SIGNAL FREQ VRMS DUTY LOCKED CYCLES
emulator=$1 meter=$2 model=$3 signal=$4 freq=$5 vrms=$6 duty=$7 locked=$8 cycles=$9
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/fifo" || exit 1
"$emulator" --udp 127.0.0.1:0 --model "$model" --ch "0=$signal" >"$dir/fifo" &
pid=$!
exec 3<"$dir/fifo"
read -r word spec <&3 || exit 1
"$meter" measure "$spec" --cycles "$cycles" >"$dir/out"
status=$?
# The screen's lines: "1<TAB>V rms<TAB>707.1 mV<TAB>±0.78%", "8<TAB>Duty<TAB>30.1 / 69.9%<TAB>±0.47%".
awk -F '\t' -v f="$freq" -v v="$vrms" -v d="$duty" -v l="$locked" '
    function volts(text, p, x) {
        split(text, p, " "); x = p[1] + 0
        if (p[2] ~ /^p/) x *= 1e-12; else if (p[2] ~ /^n/) x *= 1e-9; else if (p[2] ~ /^u/) x *= 1e-6
        else if (p[2] ~ /^m/) x *= 1e-3; else if (p[2] ~ /^k/) x *= 1e3; else if (p[2] ~ /^M/) x *= 1e6
        else if (p[2] ~ /^G/) x *= 1e9
        return x
    }
    function near(x, want, rel) { return (x - want <= rel * want) && (want - x <= rel * want) }
    $2 == "V rms" { rms = volts($3); seen++ }
    $2 == "Locked" { lock = $3 + 0; seen++ }
    $2 == "Duty" { split($3, p, " "); dut = p[1] + 0; seen++ }
    $2 == "Freq" { fr = volts($3); frtext = $3; seen++ }
    END {
        if (seen != 4) { print "readings missing"; exit }
        printf "freq %s rms %s duty %s locked %s\n",
            (f == 0 ? (fr == 0 ? "none" : "bad " frtext) : (near(fr, f, 0.015) ? "ok" : "bad " frtext)),
            (near(rms, v, 0.02) ? "ok" : "bad " rms),
            (d == "-" ? "-" : (dut - d <= 1.5 && d - dut <= 1.5 ? "ok" : "bad " dut)),
            (lock == l ? "ok" : "bad " lock)
    }' "$dir/out"
echo "meter exit $status"
kill -TERM $pid
wait $pid
echo "emulator exit $?"
