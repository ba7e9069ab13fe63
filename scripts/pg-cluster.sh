#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the archive tests, on a free loopback port.
#   scripts/pg-cluster.sh start DIR   writes the archive URL to DIR/url, and the URL of a
#                                     database whose owner needs a password to DIR/password-url
#                                     with that password (made up for this cluster) in
#                                     DIR/password
#   scripts/pg-cluster.sh pause DIR   stops the server, keeping its data
#   scripts/pg-cluster.sh resume DIR  starts it again on the same port
#   scripts/pg-cluster.sh stop DIR
# Without PostgreSQL installed, start writes no URL and the tests use SQLite only.
set -euo pipefail
command=$1
dir=$(realpath -m "$2")
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as=()
# PostgreSQL refuses to run as root; CI runs as root.
if [ "$(id -u)" -eq 0 ]; then
    as=(runuser -u postgres --)
fi

case "$command" in
start)
    rm -f "$dir/url"
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || ! id postgres >/dev/null 2>&1; then
        echo "PostgreSQL is not installed: the archive tests run on SQLite only"
        exit 0
    fi
    [ -f "$dir/data/postmaster.pid" ] && "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "${as[@]}" "$bin/initdb" -D "$dir/data" -U corvex --auth=trust -E UTF8 >"$dir/initdb.log"
    # Everyone is trusted but corvex_pw, who must give a password: the archive takes one
    # from the environment or a .pgpass file, never from its URL.
    { echo "host all corvex_pw 127.0.0.1/32 scram-sha-256"; cat "$dir/data/pg_hba.conf"; } \
        >"$dir/hba" && cat "$dir/hba" >"$dir/data/pg_hba.conf" && rm "$dir/hba"
    password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-p $port -k $dir -h 127.0.0.1 -c fsync=off -c synchronous_commit=off" start >/dev/null
    "${as[@]}" "$bin/createdb" -h 127.0.0.1 -p "$port" -U corvex corvex
    "${as[@]}" "$bin/psql" -q -h 127.0.0.1 -p "$port" -U corvex -d corvex \
        -c "CREATE ROLE corvex_pw LOGIN PASSWORD '$password'" \
        -c "CREATE DATABASE corvex_pw OWNER corvex_pw"
    echo "$password" >"$dir/password"
    echo "postgresql://corvex_pw@127.0.0.1:$port/corvex_pw" >"$dir/password-url"
    echo "postgresql://corvex@127.0.0.1:$port/corvex" >"$dir/url"
    echo "$port" >"$dir/port"
    echo "PostgreSQL test cluster at $(cat "$dir/url")"
    ;;
pause)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
resume)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-p $(cat "$dir/port") -k $dir -h 127.0.0.1 -c fsync=off -c synchronous_commit=off" \
        start >/dev/null
    ;;
stop)
    if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
        "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|pause|resume|stop DIR" >&2
    exit 2
    ;;
esac
