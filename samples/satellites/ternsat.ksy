meta:
  id: ternsat
  title: TernSat
  endian: le
  -norad-id: 99102
doc: |
  TernSat, an invented 3U CubeSat with two computers, each sending its own beacon from its
  own call sign: TERN1 the power system's, TERN2 the payload's.

  :field eps_state: ax25_frame.payload.ax25_info.eps_state
  :field solar_x: ax25_frame.payload.ax25_info.solar_x
  :field solar_y: ax25_frame.payload.ax25_info.solar_y
  :field sun_side: ax25_frame.payload.ax25_info.sun_side
  :field bus_v: ax25_frame.payload.ax25_info.bus_v
  :field panel_temp: ax25_frame.payload.ax25_info.panel_temp
  :field energy: ax25_frame.payload.ax25_info.energy
  :field obc_time: ax25_frame.payload.ax25_info.obc_time_ms
  :field obc_time_hi: ax25_frame.payload.ax25_info.time_hi
  :field camera_temp: ax25_frame.payload.ax25_info.camera_temp
  :field images: ax25_frame.payload.ax25_info.images
  :field status: ax25_frame.payload.ax25_info.status_text
seq:
  - id: ax25_frame
    type: ax25_frame
types:
  ax25_frame:
    seq:
      - id: ax25_header
        type: ax25_header
      - id: payload
        type: ui_frame
        if: (ax25_header.ctl & 0x13) == 0x03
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
      - id: ctl
        type: u1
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
  ui_frame:
    seq:
      - id: pid
        type: u1
      - id: ax25_info
        size-eos: true
        type:
          switch-on: _parent.ax25_header.src_callsign_raw.callsign_ror.callsign
          cases:
            '"TERN1 "': power_beacon
            '"TERN2 "': payload_beacon
  power_beacon:
    seq:
      - id: eps_state
        type: u1
        enum: eps_states
        -caption: EPS State
        -group: Power
      - id: solar_x
        type: b12
        -caption: Solar Panel X
        -unit: mA
        -group: Power
      - id: solar_y
        type: b12
        -caption: Solar Panel Y
        -unit: mA
        -group: Power
      - id: bus_mv
        type: u2
      - id: panel_temp
        type: f4
        -caption: Panel Temperature
        -unit: °C
        -group: Thermal
      - id: energy
        type: s8
        -caption: Energy Balance
        -unit: mJ
        -group: Power
      - id: obc_time_ms
        type: u8
        -caption: On-board Time
        -unit: ms
        -group: OBC
    instances:
      bus_v:
        value: bus_mv / 1000.0
        -caption: Bus Voltage
        -unit: V
        -group: Power
      sun_side:
        value: 'solar_x > solar_y ? 1 : 2'
        -caption: Sunlit Side
        -group: Power
      time_hi:
        value: obc_time_ms / 4294967296
        -caption: On-board Time (high word)
        -group: OBC
    enums:
      eps_states:
        0: off
        1: charging
        2: discharging
        3: full
  payload_beacon:
    seq:
      - id: camera_temp
        type: f8
        -caption: Camera Temperature
        -unit: °C
        -group: Payload
      - id: images
        type: u2be
        -caption: Images Taken
        -group: Payload
      - id: status_text
        type: str
        size: 8
        encoding: ASCII
        -caption: Payload Status
        -group: Payload
