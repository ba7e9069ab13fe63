meta:
  id: kestrel1
  title: Kestrel-1
  endian: be
  -norad-id: 99101
doc: |
  Kestrel-1, an invented 1U CubeSat, sends an AX.25 UI frame every 30 s. Its information
  field starts with a frame kind: 0x01 housekeeping, 0x02 attitude.

  :field mode: ax25_frame.payload.ax25_info.body.mode
  :field uptime: ax25_frame.payload.ax25_info.body.uptime
  :field batt_v: ax25_frame.payload.ax25_info.body.batt_v
  :field batt_i: ax25_frame.payload.ax25_info.body.batt_i
  :field temp_obc: ax25_frame.payload.ax25_info.body.temp_obc
  :field temp_batt: ax25_frame.payload.ax25_info.body.temp_batt
  :field antenna_deployed: ax25_frame.payload.ax25_info.body.antenna_deployed
  :field heater_on: ax25_frame.payload.ax25_info.body.heater_on
  :field payload_on: ax25_frame.payload.ax25_info.body.payload_on
  :field reset_count: ax25_frame.payload.ax25_info.body.reset_count
  :field rssi: ax25_frame.payload.ax25_info.body.rssi
  :field rate_x: ax25_frame.payload.ax25_info.body.rate_x
  :field rate_y: ax25_frame.payload.ax25_info.body.rate_y
  :field rate_z: ax25_frame.payload.ax25_info.body.rate_z
  :field spin: ax25_frame.payload.ax25_info.body.spin
  :field src_callsign: ax25_frame.ax25_header.src_callsign_raw.callsign_ror.callsign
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
            0x13: ui_frame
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
  other_frame:
    seq:
      - id: rest
        size-eos: true
  ui_frame:
    seq:
      - id: pid
        type: u1
      - id: ax25_info
        type: kestrel_beacon
        size-eos: true
  kestrel_beacon:
    seq:
      - id: kind
        type: u1
      - id: body
        type:
          switch-on: kind
          cases:
            0x01: housekeeping
            0x02: attitude
            _: unknown_kind
  unknown_kind:
    seq:
      - id: rest
        size-eos: true
  housekeeping:
    seq:
      - id: uptime
        type: u4
        -caption: Uptime
        -unit: s
        -group: OBC
      - id: batt_raw
        type: u2
      - id: batt_i_raw
        type: s2
      - id: temp_obc
        type: s1
        -caption: OBC Temperature
        -unit: °C
        -group: OBC
      - id: temp_batt
        type: s1
        -caption: Battery Temperature
        -unit: °C
        -group: Power
      - id: mode
        type: b3
        enum: modes
        -caption: Mode
        -group: OBC
      - id: antenna_deployed
        type: b1
        -caption: Antenna Deployed
        -group: Status
      - id: heater_on
        type: b1
        -caption: Heater
        -group: Status
      - id: payload_on
        type: b1
        -caption: Payload
        -group: Status
      - id: spare_bits
        type: b2
      - id: reset_count
        type: u2
        -caption: Resets
        -group: OBC
      - id: rssi_raw
        type: u1
    instances:
      batt_v:
        value: batt_raw * 0.001
        -caption: Battery Voltage
        -unit: V
        -group: Power
        -format: '%.3f'
      batt_i:
        value: batt_i_raw * 0.5
        -caption: Battery Current
        -unit: mA
        -group: Power
      rssi:
        value: rssi_raw * -0.5
        -caption: Uplink RSSI
        -unit: dBm
        -group: Radio
    enums:
      modes:
        0: safe
        1: nominal
        2: science
        3: transmit_only
  attitude:
    seq:
      - id: rate_x
        type: f4
        -caption: Rate X
        -unit: rad/s
        -group: Attitude
      - id: rate_y
        type: f4
        -caption: Rate Y
        -unit: rad/s
        -group: Attitude
      - id: rate_z
        type: f4
        -caption: Rate Z
        -unit: rad/s
        -group: Attitude
    instances:
      spin:
        value: '(rate_x * rate_x + rate_y * rate_y + rate_z * rate_z) > 0.01 ? 1 : 0'
        -caption: Spinning
        -group: Attitude
