meta:
  id: ibis3
  title: Ibis-3
  endian: be
  -norad-id: 99103
doc: |
  Ibis-3, an invented 6U science satellite, relayed by digipeaters: its AX.25 header may
  list repeaters. Each beacon carries a frame counter, the magnetometer and four samples
  of its particle counter.

  :field counter: ax25_frame.payload.ax25_info.counter
  :field uptime_days: ax25_frame.payload.ax25_info.uptime_days
  :field mag_x: ax25_frame.payload.ax25_info.mag_x
  :field mag_y: ax25_frame.payload.ax25_info.mag_y
  :field mag_z: ax25_frame.payload.ax25_info.mag_z
  :field particles_0: ax25_frame.payload.ax25_info.particles[0]
  :field particles_3: ax25_frame.payload.ax25_info.particles[3]
  :field particle_mean: ax25_frame.payload.ax25_info.particle_mean
  :field flags_word: ax25_frame.payload.ax25_info.flags_word
  :field safe_mode: ax25_frame.payload.ax25_info.safe_mode
  :field operator_note: ax25_frame.payload.ax25_info.operator_note
  :field frame_bytes: ax25_frame.payload.ax25_info.frame_bytes
  :field relayed: ax25_frame.ax25_header.relayed
seq:
  - id: ax25_frame
    type: ax25_frame
types:
  ax25_frame:
    seq:
      - id: ax25_header
        type: ax25_header
      - id: payload
        type:
          switch-on: ax25_header.ctl & 0x13
          cases:
            0x03: ui_frame
            _: other_frame
  ax25_header:
    seq:
      - id: dest_callsign_raw
        type: callsign_raw
      - id: dest_ssid_raw
        type: ssid_mask
      - id: src_callsign_raw
        type: callsign_raw
      - id: src_ssid_raw
        type: ssid_mask
      - id: repeater
        type: repeater
        if: (src_ssid_raw.ssid_mask & 0x01) == 0
      - id: ctl
        type: u1
    instances:
      relayed:
        value: (src_ssid_raw.ssid_mask & 0x01) == 0
        -caption: Relayed
        -group: Link
  repeater:
    seq:
      - id: rpt_instance
        type: repeaters
        repeat: until
        repeat-until: ((_.rpt_ssid_raw.ssid_mask & 0x1) == 0x1)
  repeaters:
    seq:
      - id: rpt_callsign_raw
        type: callsign_raw
      - id: rpt_ssid_raw
        type: ssid_mask
  callsign_raw:
    seq:
      - id: callsign_ror
        process: ror(1)
        size: 6
        type: callsign
  callsign:
    seq:
      - id: callsign
        type: str
        encoding: ASCII
        size: 6
  ssid_mask:
    seq:
      - id: ssid_mask
        type: u1
    instances:
      ssid:
        value: (ssid_mask & 0x0f) >> 1
  other_frame:
    seq:
      - id: rest
        size-eos: true
  ui_frame:
    seq:
      - id: pid
        type: u1
      - id: ax25_info
        type: science_beacon
        size-eos: true
  science_beacon:
    seq:
      - id: magic
        contents: [0x49, 0x33]
      - id: counter
        type: u4
        -caption: Frame Counter
        -group: OBC
      - id: uptime_s
        type: u4le
      - id: mag_x
        type: s2
        -caption: Magnetometer X
        -unit: nT
        -group: Attitude
      - id: mag_y
        type: s2
        -caption: Magnetometer Y
        -unit: nT
        -group: Attitude
      - id: mag_z
        type: s2
        -caption: Magnetometer Z
        -unit: nT
        -group: Attitude
      - id: particles
        type: u2
        repeat: expr
        repeat-expr: 4
      - id: flags_word
        type: u4
        -caption: Flags
        -group: OBC
      - id: operator_note
        type: strz
        encoding: UTF-8
        -caption: Operator Note
        -group: OBC
    instances:
      uptime_days:
        value: uptime_s / 86400
        -caption: Uptime
        -unit: d
        -group: OBC
      particle_mean:
        value: (particles[0] + particles[1] + particles[2] + particles[3]) / 4.0
        -caption: Particle Rate
        -unit: counts/s
        -group: Science
      safe_mode:
        value: (flags_word & 1) == 1
        -caption: Safe Mode
        -group: OBC
      frame_bytes:
        value: _io.size
        -caption: Beacon Length
        -unit: bytes
        -group: Link
