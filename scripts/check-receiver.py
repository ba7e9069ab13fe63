#!/usr/bin/env python3
"""Runs the installed station service the way systemd would, where systemd cannot: CI runs
in a container without it as PID 1. The unit's own user, groups, umask, environment and
ExecStart line start the receiver, a KISS TCP port on the loopback serves it a log block by
block, SIGTERM stops it, and then its SQLite archive must hold every frame of the log, each
exported line must match the installed JSON Schema, and its recording must lie complete in
its folder.

    check-receiver.py UNIT LOG SCHEMA
"""
import ctypes
from contextlib import closing
import grp
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

import jsonschema

INSTANCE = "check"


def fail(message):
    sys.exit(f"check-receiver: {message}")


def read_unit(path):
    """The [Service] settings, each key with the values in the order given."""
    settings, section = {}, None
    with open(path, encoding="utf-8") as unit:
        # A backslash at a line's end continues it on the next, with a space between.
        text = re.sub(r"\\\n", " ", unit.read())
        for line in text.splitlines():
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            key, _, value = line.partition("=")
            if section == "[Service]":
                settings.setdefault(key, []).append(value)
    return settings


def expand_percent(text):
    # The ones this unit uses, as a system unit's instance has them; any other fails the
    # check rather than go unexpanded.
    known = {"i": INSTANCE, "I": INSTANCE, "S": "/var/lib", "%": "%"}

    def resolve(match):
        if match.group(1) not in known:
            fail(f"%{match.group(1)} in {text!r} is not one this check expands")
        return known[match.group(1)]

    return re.sub(r"%(.)", resolve, text)


def read_environment_file(path):
    values = {}
    with open(path, encoding="utf-8") as conf:
        for line in conf:
            line = line.strip()
            if line and line[0] not in "#;":
                key, _, value = line.partition("=")
                values[key.strip()] = " ".join(shlex.split(value))
    return values


def command_line(exec_start, env):
    """ExecStart as systemd splits it: ${NAME} becomes one argument whatever it holds."""
    words = shlex.split(expand_percent(exec_start))
    if any(re.search(r"\$[A-Za-z_]", w.replace("${", "")) for w in words):
        fail("ExecStart holds a $NAME that systemd would split at spaces")
    return [re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), w) for w in words]


def blocks(data):
    return re.findall(rb"\xc0[^\xc0]*\xc0", data)


class Feeder:
    """A KISS TCP port that sends the log's blocks once, to the first connection."""

    def __init__(self, data):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.data = data
        self.stop = threading.Event()
        self.connections = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stop.is_set():
            connection, _ = self.server.accept()
            self.connections.append(connection)
            if len(self.connections) == 1:
                for block in blocks(self.data):
                    connection.sendall(block)
                    time.sleep(0.002)


def run_station(unit, conf_path, conf, base_env, service):
    """Starts the unit's command with conf as the station's file; returns the process."""
    with open(conf_path, "w", encoding="utf-8") as f:
        f.writelines(f"{k}={v}\n" for k, v in conf.items())
    env = dict(base_env)
    for assignment in unit.get("Environment", []):
        for word in shlex.split(expand_percent(assignment)):
            key, _, value = word.partition("=")
            env[key] = value
    env.update(read_environment_file(conf_path))
    argv = command_line(unit["ExecStart"][-1], env)
    no_new_privileges = unit.get("NoNewPrivileges", ["no"])[-1] == "yes"

    def restrict():
        if no_new_privileges:
            ctypes.CDLL(None, use_errno=True).prctl(38, 1, 0, 0, 0)  # PR_SET_NO_NEW_PRIVS

    # A file, not a pipe: a receiver that says much while nobody reads must not stall.
    news = tempfile.TemporaryFile()
    groups = [grp.getgrnam(name).gr_gid
              for value in unit.get("SupplementaryGroups", []) for name in value.split()]
    station = subprocess.Popen(argv, env=env, cwd="/", user=service.pw_uid,
                               group=grp.getgrnam(unit["Group"][-1]).gr_gid, extra_groups=groups,
                               umask=int(unit.get("UMask", ["0022"])[-1], 8),
                               preexec_fn=restrict, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=news)
    station.news = news
    return station


def frames_in(program, archive, service, env):
    # Read as the station's user, as an operator's export beside a running station would:
    # root opening the database could leave it files that the station cannot write.
    export = subprocess.run([program, "--archive", archive, "--jsonl", "-"], env=env,
                            user=service.pw_uid, group=service.pw_gid, capture_output=True)
    return len(export.stdout.splitlines()) if export.returncode == 0 else 0


def main():
    unit_path, log, schema_path = sys.argv[1:4]
    unit = read_unit(unit_path)
    service = pwd.getpwnam(unit["User"][-1])
    program = shlex.split(unit["ExecStart"][-1])[0]
    with open(log, "rb") as f:
        data = f.read()
    expected = {json.loads(line)["raw"] for line in subprocess.run(
        [program, "--jsonl", "-", log], check=True, capture_output=True).stdout.splitlines()}

    conf_path = expand_percent(unit["EnvironmentFile"][-1].lstrip("-"))
    if os.path.exists(conf_path):
        fail(f"{conf_path} exists already; this check writes its own")
    scratch = tempfile.mkdtemp(prefix="corvex-receiver-")
    # Spaces and a ";" in a value: split or read by a shell, it would no longer name the folder.
    recordings = os.path.join(scratch, "recordings; of check")
    os.mkdir(recordings)
    for folder in (scratch, recordings):
        os.chown(folder, service.pw_uid, service.pw_gid)
        os.chmod(folder, 0o750)
    archive = os.path.join(scratch, "archive.db")
    base_env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                "HOME": service.pw_dir, "USER": service.pw_name, "LOGNAME": service.pw_name,
                "SHELL": service.pw_shell}
    feeder = Feeder(data)
    # STATION is left to the unit's default, the instance name; RECORDINGS overrides one.
    conf = {"KISS": "tcp", "TNC": f"127.0.0.1:{feeder.port}", "ARCHIVE": archive,
            "RECORDINGS": recordings}
    try:
        station = run_station(unit, conf_path, conf, base_env, service)
        deadline = time.monotonic() + 60
        while (station.poll() is None and time.monotonic() < deadline
               and frames_in(program, archive, service, base_env) < len(expected)):
            time.sleep(0.5)
        station.send_signal(signal.SIGTERM)
        station.wait(timeout=int(unit.get("TimeoutStopSec", ["90"])[-1].rstrip("s")))
        station.news.seek(0)
        news = station.news.read().decode(errors="replace")
        print(news, end="")
        if station.returncode != 0:
            fail(f"the receiver exited {station.returncode} on SIGTERM")
        if any(not line.startswith("corvex-decoder: ") for line in news.splitlines()):
            fail("a line on standard error without the program's name")

        export = subprocess.run([program, "--archive", archive, "--jsonl", "-"], check=True,
                                capture_output=True).stdout.splitlines()
        validator = jsonschema.Draft202012Validator(json.load(open(schema_path)))
        for line in export:
            validator.validate(json.loads(line))
        stored = [json.loads(line)["raw"] for line in export]
        if len(stored) != len(expected) or set(stored) != expected:
            fail(f"{len(stored)} frames in the archive, {len(expected)} sent")
        with closing(sqlite3.connect(f"file:{archive}?mode=ro", uri=True)) as db:
            stations = [r[0] for r in db.execute("SELECT DISTINCT station FROM receptions")]
        if stations != [INSTANCE]:
            fail(f"stations {stations} in the archive, not the instance name {INSTANCE}")
        names = os.listdir(recordings)
        made = [n for n in names if re.fullmatch(r"corvex-\d{8}-\d{6}\.kss", n)]
        if len(made) != 1 or len(names) != 1:
            fail(f"the recordings folder holds {names}: one recording and nothing waiting")
        recording = os.stat(os.path.join(recordings, made[0]))
        if recording.st_uid != service.pw_uid or recording.st_size < len(expected) * 133:
            fail(f"recording {made[0]}: owner {recording.st_uid}, {recording.st_size} bytes")
        print(f"check-receiver: {len(stored)} frames stored by {program} as {service.pw_name}")

        # A mistyped KISS is a usage error, which the unit does not restart.
        station = run_station(unit, conf_path, dict(conf, KISS="usb"), base_env, service)
        if station.wait(timeout=10) != 2:
            fail(f"KISS=usb exited {station.returncode}, not 2")
    finally:
        feeder.stop.set()
        if os.path.exists(conf_path):
            os.remove(conf_path)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
