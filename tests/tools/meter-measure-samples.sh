#!/bin/sh
# quindral-meter measure on frames played from files: a sine, a square with duty (as TIME,VOLTS lines
# with a comment), a triangle and a DC level, 2000 samples at 100 kHz. Prints per signal its name and
# whether frequency (1.5 %), V rms (2 %), duty (1.5 points) and the lock read back what was generated,
# then the screen text of three statistics of the DC level.
# Usage: meter-measure-samples.sh QUINDRAL-METER
meter=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
awk -v dir="$dir" 'BEGIN {
    pi = 3.141592653589793; rate = 100000
    print "# time,volts" > dir "/square.csv"
    for (i = 0; i < 2000; i++) {
        t = i / rate
        printf "%.9f\n", 1.5 * sin(2 * pi * 250 * t) > dir "/sine.txt"
        ph = (i * 300 / rate) % 1
        printf "%.9g,%.6g\n", t, (ph < 0.3) ? 5 : 0 > dir "/square.csv"
        ph = (i * 200 / rate) % 1
        printf "%.9f\n", (ph < 0.5) ? -2 + 8 * ph : 6 - 8 * ph > dir "/triangle.txt"
        printf "1.2\n" > dir "/dc.txt"
    }
}'
# name file frequency vrms duty locked
check() {
    out=$("$meter" measure --samples "$dir/$2" --rate 100000 --raw) || { echo "$1 exit $?"; return; }
    printf '%s\n' "$out" | awk -F'\t' -v name="$1" -v f="$3" -v v="$4" -v d="$5" -v l="$6" '
        function near(x, want, rel) { return (x - want <= rel * want) && (want - x <= rel * want) }
        $1 == 1 { rms = $3 + 0 } $1 == 7 { locked = $3 + 0 } $1 == 8 { duty = $3 + 0 } $1 == 9 { freq = $3 + 0 }
        END {
            printf "%s freq %s rms %s duty %s locked %s\n", name,
                (f == 0 ? (freq == 0 ? "none" : "bad " freq) : (near(freq, f, 0.015) ? "ok" : "bad " freq)),
                (near(rms, v, 0.02) ? "ok" : "bad " rms),
                (d < 0 ? "-" : (duty - d <= 1.5 && d - duty <= 1.5 ? "ok" : "bad " duty)),
                (locked == l ? "ok" : "bad " locked)
        }'
}
check sine sine.txt 250 1.0606602 50 1
check square square.csv 300 2.7386128 30 1
check triangle triangle.txt 200 1.1547005 50 1
check dc dc.txt 0 1.2 -1 0
"$meter" measure --samples "$dir/dc.txt" --rate 100000 --averaging 1 --cycles 1 | sed -n '2,3p;9p'
