#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when any is missing.
set -euo pipefail

# libqt6svg6 draws the program's SVG icon and qt6-svg-dev writes charts as SVG; adwaita-qt6 lets the tests try the window under a
# common desktop style besides Qt's own. desktop-file-utils and appstream check the desktop
# entry and metainfo; dpkg-dev and file let CPack find the package's dependencies; xvfb,
# xauth and imagemagick take the README's screenshot; xdotool clicks the installed window's
# snapshot button in the package check. qt6-serialport-dev serves serial TNCs;
# direwolf is the real KISS TCP server the live tests feed; socat makes the pseudo-terminal
# pair that stands in for a serial TNC; libcurl4-openssl-dev posts to telemetry servers;
# libyaml-cpp-dev reads satellite definitions (Kaitai Struct YAML);
# python3 reads the data CSV as a standard CSV reader.
# The archive talks to SQLite and PostgreSQL through their own client libraries
# (libsqlite3-dev, libpq-dev), and its tests look past it through Qt SQL's drivers
# (libqt6sql6-sqlite, libqt6sql6-psql); postgresql serves the
# archive tests a throw-away cluster (scripts/pg-cluster.sh). clang builds the tree a second
# time, in scripts/fuzz.sh, with the fuzz targets and as the check for clang's warnings; man-db
# checks the manual page in the package check. libclang-rt-dev holds clang's libFuzzer and
# sanitizer runtimes for scripts/fuzz.sh: clang only recommends it, and recommendations are
# not installed here. The window's alarms go
# to the desktop's notification service over D-Bus: their test starts its own bus
# (dbus-daemon) and dunst, a small notification service, on a virtual X display (xvfb).
# The package check has lintian judge the .deb, systemd-analyze (systemd) check the station
# service's unit and systemd-sysusers make its user, bash-completion load the completion,
# and python3-jsonschema hold the archive's export to the installed JSON Schema.
packages=(build-essential cmake qt6-base-dev libqcustomplot-dev libgl-dev libqt6svg6 qt6-svg-dev
          adwaita-qt6 xvfb xauth imagemagick desktop-file-utils appstream dpkg-dev file
          qt6-serialport-dev direwolf socat libcurl4-openssl-dev libyaml-cpp-dev python3 libqt6sql6-sqlite libqt6sql6-psql postgresql
          libsqlite3-dev libpq-dev clang libclang-rt-dev man-db xdotool dbus-daemon dunst lintian
          systemd bash-completion python3-jsonschema)
# Kaitai Struct's own compiler and JavaScript runtime judge the definition reader: node runs
# them. A node from elsewhere (with its own npm) is used as it is.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Kaitai packages at the version the comparison was written against, in the source
# tree's .kaitai (ignored by git), where the tests look for them; js-yaml reads the .ksy
# files (YAML) for the compiler, as Kaitai's own web IDE does.
kaitai="$(cd "$(dirname "$0")/.." && pwd)/.kaitai"
if [ ! -f "$kaitai/node_modules/kaitai-struct-compiler/package.json" ] \
    || [ ! -f "$kaitai/node_modules/kaitai-struct/package.json" ] \
    || [ ! -f "$kaitai/node_modules/js-yaml/package.json" ]; then
    echo "Installing Kaitai Struct 0.11.0 (compiler and runtime) and js-yaml 4.1.0 into $kaitai"
    npm install --prefix "$kaitai" --no-audit --no-fund --no-save \
        kaitai-struct-compiler@0.11.0 kaitai-struct@0.11.0 js-yaml@4.1.0 >/dev/null
fi
