#!/bin/sh
# The program as a person uses it, driven by its test script in a temporary home: SETUP shows the link
# list, a row is changed, Ok writes the file and closes the window. Then a script that cannot run (exit
# 2, before any window) and a command that fails (exit 1). Prints what a test compares.
set -u
program=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/.config/quindral"
printf '# bench\nUDP:127.0.0.5\nNIL:QD375000\n' >"$dir/.config/quindral/quindral.prb"
cat >"$dir/script" <<SCRIPT
click SetupButton
dump $dir/shown.json
combo MethodBox0 3
type AddressBox1 QD320003
click UpdateButton
dump $dir/saved.json
quit
SCRIPT
run() { HOME="$dir" XDG_CONFIG_HOME="" QUINDRAL_TEST_SCRIPT="$1" timeout 60 "$program" 2>"$dir/err"; }
run "$dir/script"
echo "exit $?"
cat "$dir/.config/quindral/quindral.prb"
# The configuration window's visibility and the first row's boxes, from each dump (its members are in
# alphabetical order, so "name" comes before "text" and "visible").
for dump in shown saved; do
    awk -v dump=$dump 'BEGIN { printf "%s", dump }
        /"name": / { n = $0; sub(/.*"name": "/, "", n); sub(/".*/, "", n) }
        /"text": / && (n == "MethodBox0" || n == "AddressBox0") { t = $0; sub(/.*"text": "/, "", t); sub(/",?$/, "", t); printf " %s=%s", n, t }
        /"visible": / && n == "FormConfig" { v = $0; sub(/.*"visible": /, "", v); sub(/,$/, "", v); printf " FormConfig=%s", v }
        END { print "" }' "$dir/$dump.json"
done
printf 'click SetupButton\nwiggle\n' >"$dir/bad"
run "$dir/bad"
echo "exit $?"
grep "^quindral-chart:" "$dir/err"
printf 'click SetupButton\nclick NoSuchButton\n' >"$dir/failing"
run "$dir/failing"
echo "exit $?"
grep "^quindral-chart:" "$dir/err"
