#!/usr/bin/env python3
"""Writes KISS logs of the invented sample satellites (kestrel1, ternsat, ibis3), and with
--expect the values each frame's fields must decode to, computed here from what was packed.

Each pass opens with a reception-time block; between frames come the blocks a real log
has that are no frames of the satellite (a connected-mode frame, a stray short block)."""

import argparse
import datetime
import json
import random
import struct
import sys


def kiss(payload, kind=0x00):
    out = bytearray([0xC0, kind])
    for b in payload:
        if b == 0xC0:
            out += b"\xdb\xdc"
        elif b == 0xDB:
            out += b"\xdb\xdd"
        else:
            out.append(b)
    out.append(0xC0)
    return bytes(out)


def address(call, ssid, last):
    text = call.ljust(6)[:6].encode("ascii")
    return bytes(c << 1 for c in text) + bytes([0x60 | (ssid << 1) | (1 if last else 0)])


def ax25(dest, src, info, repeaters=(), ctl=0x03):
    head = address(dest, 0, False) + address(src, 0, not repeaters)
    for i, r in enumerate(repeaters):
        head += address(r, 0, i == len(repeaters) - 1)
    head += bytes([ctl])
    if ctl & 0x13 == 0x03:
        head += b"\xf0"
    return head + info


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


class Kestrel:
    name = "kestrel1"
    fields = ["mode", "uptime", "batt_v", "batt_i", "temp_obc", "temp_batt",
              "antenna_deployed", "heater_on", "payload_on", "reset_count", "rssi",
              "rate_x", "rate_y", "rate_z", "spin", "src_callsign"]
    modes = ["safe", "nominal", "science", "transmit_only"]

    def frame(self, rnd, n):
        values = dict.fromkeys(self.fields)
        values["src_callsign"] = "KST1  "
        if n % 5 == 4:
            rates = [f32(rnd.gauss(0, 0.08)) for _ in range(3)]
            info = b"\x02" + struct.pack(">fff", *rates)
            values.update(rate_x=rates[0], rate_y=rates[1], rate_z=rates[2])
            values["spin"] = 1 if rates[0] * rates[0] + rates[1] * rates[1] + rates[2] * rates[2] > 0.01 else 0
        else:
            uptime = 3600 + 30 * n
            batt_raw = int(7400 + 300 * rnd.random())
            batt_i_raw = rnd.randint(-400, 900)
            temp_obc, temp_batt = rnd.randint(-20, 45), rnd.randint(-5, 30)
            mode, ant, heater, pay = rnd.randint(0, 3), 1, rnd.randint(0, 1), rnd.randint(0, 1)
            resets, rssi_raw = 7 + n // 100, rnd.randint(150, 250)
            bits = mode << 5 | ant << 4 | heater << 3 | pay << 2
            info = b"\x01" + struct.pack(">IHhbbBHB", uptime, batt_raw, batt_i_raw, temp_obc,
                                         temp_batt, bits, resets, rssi_raw)
            values.update(mode=self.modes[mode], uptime=uptime, batt_v=batt_raw * 0.001,
                          batt_i=batt_i_raw * 0.5, temp_obc=temp_obc, temp_batt=temp_batt,
                          antenna_deployed=True, heater_on=bool(heater), payload_on=bool(pay),
                          reset_count=resets, rssi=rssi_raw * -0.5)
        return ax25("CQ", "KST1", info), values


class Tern:
    name = "ternsat"
    fields = ["eps_state", "solar_x", "solar_y", "sun_side", "bus_v", "panel_temp", "energy",
              "obc_time", "obc_time_hi", "camera_temp", "images", "status"]
    states = ["off", "charging", "discharging", "full"]

    def frame(self, rnd, n):
        values = dict.fromkeys(self.fields)
        if n % 3 == 2:
            temp = rnd.uniform(-10, 35)
            images = 1000 + n
            status = rnd.choice(["NOMINAL ", "IMAGING ", "STANDBY "])
            info = struct.pack("<d", temp) + struct.pack(">H", images) + status.encode()
            values.update(camera_temp=temp, images=images, status=status)
            return ax25("CQ", "TERN2", info), values
        state = rnd.randint(0, 3)
        sx, sy = rnd.randint(0, 4095), rnd.randint(0, 4095)
        bus_mv = rnd.randint(3300, 4200)
        panel = f32(rnd.uniform(-60, 90))
        energy = rnd.randint(-(1 << 62), 1 << 62)
        t = 789_000_000_000 + 10_000 * n + (rnd.randint(0, 1) << 40)
        bits = (sx << 12 | sy).to_bytes(3, "big")
        info = bytes([state]) + bits + struct.pack("<HfqQ", bus_mv, panel, energy, t)
        values.update(eps_state=self.states[state], solar_x=sx, solar_y=sy,
                      sun_side=1 if sx > sy else 2, bus_v=bus_mv / 1000.0, panel_temp=panel,
                      energy=energy, obc_time=t, obc_time_hi=t >> 32)
        return ax25("CQ", "TERN1", info), values


class Ibis:
    name = "ibis3"
    fields = ["counter", "uptime_days", "mag_x", "mag_y", "mag_z", "particles_0",
              "particles_3", "particle_mean", "flags_word", "safe_mode", "operator_note",
              "frame_bytes", "relayed"]
    notes = ["", "ok", "Grüße aus Ibis", "orbit 1234, all well"]

    def frame(self, rnd, n):
        values = dict.fromkeys(self.fields)
        repeaters = [["RELAY"], ["RELAY", "WIDE2"], []][n % 3]
        counter = 40000 + n
        uptime = 86400 * 3 + 600 * n
        mag = [rnd.randint(-32768, 32767) for _ in range(3)]
        particles = [rnd.randint(0, 65535) for _ in range(4)]
        flags = rnd.getrandbits(32)
        note = self.notes[n % len(self.notes)]
        info = (b"I3" + struct.pack(">I", counter) + struct.pack("<I", uptime)
                + struct.pack(">hhh", *mag) + struct.pack(">HHHH", *particles)
                + flags.to_bytes(4, "big") + note.encode("utf-8") + b"\x00")
        values.update(counter=counter, uptime_days=uptime // 86400, mag_x=mag[0], mag_y=mag[1],
                      mag_z=mag[2], particles_0=particles[0], particles_3=particles[3],
                      particle_mean=sum(particles) / 4.0, flags_word=flags,
                      safe_mode=(flags & 1) == 1, operator_note=note, frame_bytes=len(info),
                      relayed=bool(repeaters))
        return ax25("CQ", "IBIS3", info, repeaters), values


SATELLITES = {s.name: s for s in (Kestrel(), Tern(), Ibis())}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("satellite", choices=sorted(SATELLITES))
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--per-pass", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--expect", help="writes each frame's values as JSON lines here "
                        "(integers as strings of their digits)")
    parser.add_argument("--no-others", action="store_true",
                        help="only reception times and frames of the satellite")
    args = parser.parse_args()
    sat = SATELLITES[args.satellite]
    rnd = random.Random(args.seed)
    start = datetime.datetime(2026, 12, 1, 9, 15, 0)
    out = sys.stdout.buffer
    expect = open(args.expect, "w", encoding="utf-8") if args.expect else None
    for n in range(args.frames):
        if n % args.per_pass == 0:
            moment = start + datetime.timedelta(hours=1.5 * (n // args.per_pass))
            out.write(kiss(moment.strftime("%Y-%m-%d %H:%M:%S").encode()))
            rx = moment.strftime("%Y-%m-%d %H:%M:%S")
            if not args.no_others:
                # A frame sent to the TNC as a command, not data, and a block too short
                # for any frame: the decoder passes both by.
                out.write(kiss(ax25("CQ", "NOISE", b"\x01\x02"), kind=0x01))
                out.write(kiss(b"\x01\x02\x03"))
        raw, values = sat.frame(rnd, n)
        out.write(kiss(raw))
        if expect:
            # Integers as their decimal digits: a JSON reader may keep numbers as doubles,
            # which hold integers exactly only to 2^53.
            exact = {k: str(v) if isinstance(v, int) and not isinstance(v, bool) else v
                     for k, v in values.items()}
            expect.write(json.dumps({"frame": n + 1, "rx_time": rx, "raw": raw.hex(),
                                     "values": exact}, ensure_ascii=False) + "\n")
    if expect:
        expect.close()


if __name__ == "__main__":
    main()
