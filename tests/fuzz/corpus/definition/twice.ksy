meta:
  id: sparrow
  ttlie: Sparrow beacon
  endian: le
  -norad-id: 99001
doc: |
  :field batt_v: frame.payload.battery.volts
         type:
          switchpe: str
        size: 6
        encoding: ASCII
  beacon:
    seq:
      - id: mode
        type: b3
        enum: modes
      - id:field mode: frame.payload.mode
seq:
  - id: frame
    type: ax25_frame
types:
  ax25_frame:
    s–†:
      - id: dest
        size: 6
        process: ror(1)
        type: callsign
      - id: ctl
        type: u1
      - id: payload
        size-eos: true
        type:
          switchpe: str
        size: 6
        encoding: ASCII
  beacon:
    sÿ:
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
          - id:ing: ASCII
  beacon:
    seq:
      - id: mode
        typolts:: rest
        size-eos: true
