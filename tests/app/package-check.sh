#!/bin/sh
# Builds the Debian package from the build folder $1 into a temporary folder and checks it: its control
# fields, the files it installs (the program, every quindral-* tool of the build, desktop entry, icon,
# help), its desktop entry, and the unpacked program started from where it landed. No root needed.
set -u
build=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() {
    echo "package-check: $*" >&2
    status=1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/out" >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    echo "package-check: cpack could not build the package (its output is above)" >&2
    exit 1
fi
set -- "$dir"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "package-check: cpack wrote no single .deb: $*" >&2; exit 1; }
deb=$1
echo "package $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quindral-chart ] || fail "Package is '$(field Package)', not quindral-chart"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
# The version the window's title and About page give.
[ "$(field Version)" = 2.0 ] || fail "Version is '$(field Version)', not the program's 2.0"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)', not science"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libfftw3-double3; do
    case ", $depends," in
        *", $library "* | *", $library,"*) ;;
        *) fail "Depends does not name $library: $depends" ;;
    esac
done
echo "depends $depends"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$dir/files"
expected="/usr/bin/quindral-chart
/usr/share/applications/quindral-chart.desktop
/usr/share/icons/hicolor/64x64/apps/quindral-chart.png
/usr/share/doc/quindral-chart/quindral-chart.html
/usr/share/doc/quindral-chart/img/quindral-chart.png"
# Every tool the build made goes into the package.
for tool in "$build"/tools/quindral-*; do
    [ -f "$tool" ] && [ -x "$tool" ] && expected="$expected
/usr/bin/$(basename "$tool")"
done
echo "$expected" | while read -r path; do
    grep -qx "$path" "$dir/files" || echo "$path"
done >"$dir/missing"
[ -s "$dir/missing" ] && fail "the package lacks: $(tr '\n' ' ' <"$dir/missing")"
grep -v '^/usr/\{0,1\}' "$dir/files" | grep -v '^/$' >"$dir/outside"
[ -s "$dir/outside" ] && fail "the package installs outside /usr: $(tr '\n' ' ' <"$dir/outside")"
echo "files $(echo "$expected" | wc -l) expected, all present: $([ -s "$dir/missing" ] && echo no || echo yes)"

dpkg-deb -x "$deb" "$dir/root" || { echo "package-check: dpkg-deb cannot unpack the package" >&2; exit 1; }
entry="$dir/root/usr/share/applications/quindral-chart.desktop"
if desktop-file-validate "$entry" >"$dir/validate" 2>&1 && [ ! -s "$dir/validate" ]; then
    echo "desktop entry valid"
else
    fail "desktop-file-validate rejects the desktop entry: $(cat "$dir/validate")"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$dir/root/usr/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which the package lacks"

# The unpacked program starts, opens its window and quits when its script says so.
mkdir "$dir/home"
printf 'dump %s\nquit\n' "$dir/dump.json" >"$dir/script"
HOME="$dir/home" XDG_CONFIG_HOME="" QT_QPA_PLATFORM=offscreen QUINDRAL_TEST_SCRIPT="$dir/script" \
    timeout 60 "$dir/root/usr/bin/quindral-chart" >"$dir/run.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "the unpacked program ended with $rc: $(cat "$dir/run.log")"
grep -q '"title": "Quindral Chart 2.0"' "$dir/dump.json" 2>/dev/null || fail "the unpacked program's window did not say its title"
echo "unpacked program ran: exit $rc"
exit $status
