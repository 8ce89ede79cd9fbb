#!/bin/sh
# A format-0 file of quindral-logger (history and live lines with their frames) loaded by Python's csv
# module: every row has the fields its kind needs and every number reads as a float. Exits 77 (skipped)
# without python3.
# Usage: logger-python-csv.sh QUINDRAL-LOGGER
logger=$1
command -v python3 >/dev/null 2>&1 || { echo "python3 is not installed"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
awk 'BEGIN { for (i = 0; i < 500; i++) printf "%.9f\n", sin(2 * 3.14159265358979 * i / 50) }' >"$dir/sine.txt"
"$logger" --replay "$dir/sine.txt" --rate 50000 --interval 0.25 --frames 12 --record-after 1 --cursor 100 \
    --include-data --out "$dir/f.csv" >/dev/null || exit 1
python3 - "$dir/f.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
assert rows[0][0].startswith("# Filename="), rows[0]
columns = ["Time", "Source", "Vpp", "Vrms", "Vavg", "Vmin", "Vmax", "Locked", "Duty", "Freq", "SR", "T", "Size", "Data"]
assert rows[1] == columns, rows[1]
history = live = 0
for row in rows[2:]:
    assert row[1] == "BNC Ch A", row
    [float(x) for x in [row[0]] + row[2:12]]
    if row[12] == "0" and len(row) == 13:
        history += 1
    else:
        n = int(float(row[12]))
        assert len(row) == 13 + n + 1 and row[-1] == "", len(row)
        [float(x) for x in row[13:-1]]
        live += 1
print(f"python csv: {history} history rows, {live} live rows")
PY
