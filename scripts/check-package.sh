#!/usr/bin/env bash
# Builds Release with warnings as errors, checks the desktop files, then builds the Debian
# package, has lintian judge it, installs it, tries the installed program and the station
# service, and purges it again. Needs root (or sudo) for the install; CI runs it after ./test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVEX_WERROR=ON -DBUILD_TESTING=ON \
      -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" -j"$(nproc)"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

desktop-file-validate data/org.corvex.telemetry_decoder.desktop
appstreamcli validate --no-net --pedantic "$build"/org.corvex.telemetry_decoder.metainfo.xml
man --warnings -l -Tutf8 "$build"/corvex-decoder.1 >/dev/null

rm -f "$build"/corvex-decoder_*.deb
(cd "$build" && cpack -G DEB)
deb=$(echo "$build"/corvex-decoder_*.deb)
dpkg-deb --field "$deb" Package Version Depends
# The long description's lines are continuation lines, nothing else in front of them.
if dpkg-deb --field "$deb" Description | grep -q '^ *;'; then
    echo "broken Description"; dpkg-deb --field "$deb" Description; exit 1
fi
# Debian's own judgement of the package: warnings are listed, an error fails the check.
lintian --fail-on error "$deb"
if [ "$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)" \
     != "$(dpkg-deb --field "$deb" Version)" ]; then
    echo "packaging/debian/changelog does not name the package's version"; exit 1
fi

# A copy that was installed before (an earlier run) must not hide what this one installs.
$sudo apt-get purge -y corvex-decoder >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "./$deb"
trap '$sudo apt-get purge -y corvex-decoder >/dev/null 2>&1 || true' EXIT

corvex-decoder --version
[ "$(command -v corvex-decoder)" = /usr/bin/corvex-decoder ]
listing=$(corvex-decoder --list /usr/share/corvex-decoder/corvex-sample.kss)
printf '%s\n' "$listing" | sed -n 1,3p
[ "$(printf '%s\n' "$listing" | wc -l)" -eq 300 ]
# Another satellite through its installed definition.
[ "$(corvex-decoder --definition /usr/share/corvex-decoder/satellites/kestrel1.ksy \
    --jsonl - /usr/share/corvex-decoder/satellites/kestrel1.kss | wc -l)" -eq 300 ]
# Corvex's own installed definition is Corvex, byte for byte.
[ "$(corvex-decoder --definition /usr/share/corvex-decoder/corvex.ksy \
    --list /usr/share/corvex-decoder/corvex-sample.kss)" = "$listing" ]
man -w corvex-decoder
for f in /usr/share/applications/org.corvex.telemetry_decoder.desktop \
         /usr/share/metainfo/org.corvex.telemetry_decoder.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/corvex-decoder.svg \
         /usr/share/mime/packages/corvex-decoder.mime.xml \
         /usr/share/doc/corvex-decoder/README.md \
         /usr/share/doc/corvex-decoder/copyright \
         /usr/share/doc/corvex-decoder/changelog.gz \
         /usr/share/doc/corvex-decoder/jsonl.schema.json \
         /usr/share/corvex-decoder/corvex.ksy \
         /usr/share/man/man1/corvex-decoder.1.gz \
         /usr/share/bash-completion/completions/corvex-decoder \
         /lib/systemd/system/corvex-receiver@.service \
         /usr/lib/sysusers.d/corvex-decoder.conf \
         /etc/corvex-decoder/receiver-example.conf; do
    [ -f "$f" ] || { echo "missing after install: $f"; exit 1; }
done
python3 -m json.tool /usr/share/doc/corvex-decoder/jsonl.schema.json >/dev/null
# --help names the JSON Schema where the package put it.
schema=$(corvex-decoder --help | grep -o '/[^ ]*/jsonl\.schema\.json' || true)
if [ "$schema" != /usr/share/doc/corvex-decoder/jsonl.schema.json ] || [ ! -f "$schema" ]; then
    echo "--help names the JSON Schema as '$schema'"; exit 1
fi

# The completion loads as bash-completion loads it, and completes options, fixed values and
# logs.
completions() {
    bash -c 'source /usr/share/bash-completion/bash_completion
        source /usr/share/bash-completion/completions/corvex-decoder
        complete -p corvex-decoder >/dev/null
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _corvex_decoder "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' completions "$@"
}
[ "$(completions corvex-decoder --kiss-s)" = --kiss-serial ]
completions corvex-decoder --kiss-serial /dev/ttyS0:192 | grep -qx 19200
completions corvex-decoder -style f | grep -qx fusion
logs=$(mktemp -d)
touch "$logs/pass.kss" "$logs/notes.txt"
[ "$(cd "$logs" && completions corvex-decoder --list '')" = pass.kss ]
rm -rf "$logs"

# The station service: its user, its unit as systemd reads it, and its command run as that
# user against a KISS port on the loopback (systemd itself cannot run a unit in CI).
id corvex-receiver
systemd-analyze verify corvex-receiver@example.service
systemd-analyze security --offline=true --threshold=25 corvex-receiver@example.service \
    | tail -n 1
$sudo python3 scripts/check-receiver.py /lib/systemd/system/corvex-receiver@.service \
    /usr/share/corvex-decoder/corvex-sample.kss /usr/share/doc/corvex-decoder/jsonl.schema.json
# The snapshot's converter, where the installed program looks for it, turns a BMP into a PNG.
shots=$(mktemp -d)
convert -size 40x20 xc:'rgb(240,240,240)' -fill red -draw 'rectangle 5,5 15,15' "BMP3:$shots/s.bmp"
/usr/libexec/corvex-decoder/nconvert -out png -transpcolor 240 240 240 -colors 256 -quiet -D \
    "$shots/s.bmp"
[ -f "$shots/s.png" ] && [ ! -e "$shots/s.bmp" ]
rm -rf "$shots"
# An operator is no root: where the installed program's folder cannot be written, snapshots
# go to the Pictures folder. Root writes anywhere, so that case runs as nobody, from a copy
# of the test that nobody can read whatever the checkout's permissions.
if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    asNobody=$(mktemp -d)
    chmod 755 "$asNobody"
    cp "$build"/tests/tst_exports "$asNobody"/
    (cd / && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$asNobody" QT_QPA_PLATFORM=offscreen \
        "$asNobody"/tst_exports snapshotFolderFallsBack)
    rm -rf "$asNobody"
fi
# And the whole way, as an operator takes one: the installed window on the installed sample,
# a click on the S button, a PNG in the Pictures folder.
if command -v setpriv >/dev/null && command -v xvfb-run >/dev/null && command -v xdotool >/dev/null \
    && id nobody >/dev/null 2>&1; then
    home=$(mktemp -d)
    chown nobody "$home"
    cat > "$home/snap.sh" <<'SNAP'
#!/bin/bash
corvex-decoder -platform xcb /usr/share/corvex-decoder/corvex-sample.kss & pid=$!
for i in $(seq 1 100); do
    id=$(xdotool search --name "Corvex Telemetry" 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.2
done
sleep 2
# The S button, left in the bottom line at the window's foot (the menu bar and the alarm
# banner above the panel), found from the window's height.
# The tallest window of that name is the main one (a toolkit may make small helpers).
tallest=0
for w in $(xdotool search --name "Corvex Telemetry" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$HEIGHT" -gt "$tallest" ]; then tallest=$HEIGHT; id=$w; fi
done
HEIGHT=$tallest
for below in 20 24 16; do
    xdotool mousemove --window "$id" 24 "$((HEIGHT - below))" click 1
    for i in $(seq 1 25); do [ -f "$HOME/Pictures/corvex-sample.png" ] && break 2; sleep 0.2; done
done
kill "$pid"
SNAP
    chmod 755 "$home/snap.sh"
    (cd / && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$home/snap.sh") || true
    if ! head -c 8 "$home/Pictures/corvex-sample.png" 2>/dev/null | grep -q PNG; then
        echo "no snapshot from the installed program in $home/Pictures"; exit 1
    fi
    echo "snapshot from the installed program: $(ls -l "$home/Pictures/corvex-sample.png")"
    rm -rf "$home"
fi
# The window starts from the installed copy (and ends at once: no display events to wait for).
QT_QPA_PLATFORM=offscreen timeout 10 corvex-decoder -platform offscreen \
    /usr/share/corvex-decoder/corvex-sample.kss && status=0 || status=$?
[ "$status" -eq 124 ] # still running when stopped: it started

trap - EXIT
$sudo apt-get purge -y corvex-decoder
if dpkg-query -W -f='${Status}' corvex-decoder 2>/dev/null | grep -q "install ok installed"; then
    echo "corvex-decoder still installed"; exit 1
fi
for f in /usr/bin/corvex-decoder /usr/libexec/corvex-decoder /usr/share/corvex-decoder \
         /usr/lib/*/corvex-decoder \
         /lib/systemd/system/corvex-receiver@.service /etc/corvex-decoder \
         /usr/share/bash-completion/completions/corvex-decoder; do
    [ ! -e "$f" ] || { echo "left after removal: $f"; exit 1; }
done
echo "package checked: $deb"
