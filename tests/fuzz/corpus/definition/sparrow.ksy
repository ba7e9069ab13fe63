meta:
  id: sparrow
  title: Sparrow beacon
  endian: le
  -norad-id: 99001
doc: |
  :field batt_v: frame.payload.battery.volts
  :field mode: frame.payload.mode
seq:
  - id: frame
    type: ax25_frame
types:
  ax25_frame:
    seq:
      - id: dest
        size: 6
        process: ror(1)
        type: callsign
      - id: ctl
        type: u1
      - id: payload
        size-eos: true
        type:
          switch-on: ctl & 0x13
          cases:
            0x03: beacon
            _: other
  callsign:
    seq:
      - id: callsign
        type: str
        size: 6
        encoding: ASCII
  beacon:
    seq:
      - id: mode
        type: b3
        enum: modes
      - id: flags
        type: b5
      - id: battery
        type: battery
    types:
      battery:
        seq:
          - id: raw
            type: u2be
        instances:
          volts:
            value: raw * 0.01
    enums:
      modes:
        0: safe
        1: nominal
  other:
    seq:
      - id: rest
        size-eos: true
