meta:
  id: corvex
  title: Corvex telemetry beacon
  endian: le
doc: |
  The Corvex satellite's 132-byte telemetry beacon, after the KISS type byte: each field
  read where the beacon puts it and scaled as its value is shown.

  :field obc_mode: obc_mode
  :field battery_voltage: battery_voltage
  :field battery_current: battery_current
  :field current_direction: current_direction
  :field current_3v3: current_3v3
  :field current_5v: current_5v
  :field comms_temp: comms_temp
  :field eps_temp: eps_temp
  :field battery_temp: battery_temp
  :field detumbled: detumbled
  :field tumbling: tumbling
  :field adcs_mode: adcs_mode
  :field reaction_wheel_rate: reaction_wheel_rate
  :field adc: adc
  :field inms_temp: inms_temp
  :field script_status: script_status
  :field script_running: script_running
  :field script_seq_idx: script_seq_idx
  :field tc_packets_received: tc_packets_received
  :field tc_packets_acknowledged: tc_packets_acknowledged
  :field tc_packets_not_acknowledged: tc_packets_not_acknowledged
  :field tc_packets_executed: tc_packets_executed
  :field tm_packets_sent: tm_packets_sent
  :field beacons_sent: beacons_sent
  :field tle_status: tle_status
  :field tle_buffer: tle_buffer
  :field obc_boot_code: obc_boot_code
  :field eps_brownout_resets: eps_brownout_resets
  :field eps_auto_resets: eps_auto_resets
  :field eps_watchdog_resets: eps_watchdog_resets
  :field roll: roll
  :field pitch: pitch
  :field yaw: yaw
  :field roll_rate: roll_rate
  :field pitch_rate: pitch_rate
  :field yaw_rate: yaw_rate
  :field eci_x: eci_x
  :field eci_y: eci_y
  :field eci_z: eci_z
  :field gyro_x: gyro_x
  :field gyro_y: gyro_y
  :field gyro_z: gyro_z
  :field su_timeout_period: su_timeout_period
  :field tc_timeout_period: tc_timeout_period
  :field transmit_power: transmit_power
  :field radio_mode: radio_mode
  :field boot_count: boot_count
  :field cal_packet_count: cal_packet_count
  :field dump_packet_count: dump_packet_count
  :field error_packet_count: error_packet_count
  :field hc_packet_count: hc_packet_count
  :field hk_packet_count: hk_packet_count
  :field su_err_packet_count: su_err_packet_count
  :field sci_packet_count: sci_packet_count
  :field stim_packet_count: stim_packet_count
  :field stm_packet_count: stm_packet_count
  :field unknown_packet_count: unknown_packet_count
  :field obc_hk_packet_count: obc_hk_packet_count
  :field wod_packet_count: wod_packet_count
seq:
  - id: gap_1
    size: 20
  - id: obc_mode
    type: u1
    -caption: 'OBC Mode'
    -group: 'Wod'
  - id: raw_battery_voltage
    type: s2be
  - id: raw_battery_current
    type: s2be
  - id: current_direction
    type: s2be
    -caption: 'Curr Direction'
    -group: 'Wod'
  - id: raw_current_3v3
    type: s2be
  - id: raw_current_5v
    type: s2be
  - id: comms_temp
    type: u1
    -caption: 'COMMS Temp'
    -unit: 'C'
    -group: 'Wod'
  - id: gap_33
    size: 1
  - id: raw_eps_temp
    type: s2be
  - id: raw_battery_temp
    type: s2be
  - id: detumbled
    type: u1
    -caption: 'Detumbled'
    -group: 'Wod'
  - id: tumbling
    type: u1
    -caption: 'Tumbling'
    -group: 'Wod'
  - id: adcs_mode
    type: u1
    -caption: 'ADCS Mode'
    -group: 'Wod'
  - id: raw_roll
    type: s2le
  - id: raw_pitch
    type: s2le
  - id: raw_yaw
    type: s2le
  - id: roll_rate
    type: s2le
    -caption: 'Rolldot'
    -unit: 'md/s'
    -group: 'AdcsPosition'
  - id: pitch_rate
    type: s2le
    -caption: 'Pitchdot'
    -unit: 'md/s'
    -group: 'AdcsPosition'
  - id: yaw_rate
    type: s2le
    -caption: 'Yawdot'
    -unit: 'md/s'
    -group: 'AdcsPosition'
  - id: raw_eci_x
    type: s2le
  - id: raw_eci_y
    type: s2le
  - id: raw_eci_z
    type: s2le
  - id: gyro_x
    type: s2le
    -caption: 'Gyro X'
    -group: 'AdcsPosition'
  - id: gyro_y
    type: s2le
    -caption: 'Gyro Y'
    -group: 'AdcsPosition'
  - id: gyro_z
    type: s2le
    -caption: 'Gyro Z'
    -group: 'AdcsPosition'
  - id: reaction_wheel_rate
    type: u2le
    -caption: 'ReactWheel Rate'
    -group: 'Wod'
  - id: gap_67
    size: 8
  - id: adc
    type: u2le
    -caption: 'ADC'
    -group: 'Wod'
  - id: inms_temp
    type: u1
    -caption: 'INMS Temp'
    -unit: 'C'
    -group: 'Wod'
  - id: script_status
    type: u1
    -caption: 'Script Status'
    -group: 'Wod'
  - id: script_running
    type: u1
    -caption: 'Script running'
    -group: 'Wod'
  - id: script_seq_idx
    type: u2le
    -caption: 'Script SeqIdx'
    -group: 'Wod'
  - id: tc_packets_received
    type: u1
    -caption: 'TC Pack recv'
    -group: 'Wod'
  - id: tc_packets_acknowledged
    type: u1
    -caption: 'TC Pack ackn'
    -group: 'Wod'
  - id: tc_packets_not_acknowledged
    type: u1
    -caption: 'TC Pack nack'
    -group: 'Wod'
  - id: tc_packets_executed
    type: u1
    -caption: 'TC Pack exec'
    -group: 'Wod'
  - id: tm_packets_sent
    type: u1
    -caption: 'TM Pack sent'
    -group: 'Wod'
  - id: beacons_sent
    type: u1
    -caption: 'Beacons sent'
    -group: 'Wod'
  - id: tle_status
    type: u1
    -caption: 'TLE Status'
    -group: 'Wod'
  - id: tle_buffer
    type: u1
    -caption: 'TLE Buffer'
    -group: 'Wod'
  - id: obc_boot_code
    type: u1
    -caption: 'OBC Boot Code'
    -group: 'Wod'
  - id: eps_brownout_resets
    type: u1
    -caption: 'EPS Brownout Reset'
    -group: 'Wod'
  - id: eps_auto_resets
    type: u2be
    -caption: 'EPS Auto Reset'
    -group: 'Wod'
  - id: gap_94
    size: 1
  - id: eps_watchdog_resets
    type: u2le
    -caption: 'EPS WD Reset'
    -group: 'Wod'
  - id: su_timeout_period
    type: s2le
    -caption: 'SU Timeout Period'
    -unit: 's'
    -group: 'ObcInms'
  - id: tc_timeout_period
    type: s2le
    -caption: 'TC Timeout Period'
    -unit: 's'
    -group: 'ObcInms'
  - id: transmit_power
    type: s2le
    -caption: 'Transmit Power'
    -unit: 'W'
    -group: 'ObcInms'
  - id: radio_mode
    type: s2le
    -caption: 'Radio Mode'
    -group: 'ObcInms'
  - id: boot_count
    type: s2le
    -caption: 'Boot Count'
    -group: 'ObcInms'
  - id: cal_packet_count
    type: s2le
    -caption: 'CAL Packet Count'
    -group: 'ObcInms'
  - id: dump_packet_count
    type: s2le
    -caption: 'Dump Packet Count'
    -group: 'ObcInms'
  - id: error_packet_count
    type: s2le
    -caption: 'Error Packet Count'
    -group: 'ObcInms'
  - id: hc_packet_count
    type: s2le
    -caption: 'HC Packet Count'
    -group: 'ObcInms'
  - id: hk_packet_count
    type: s2le
    -caption: 'HK Packet Count'
    -group: 'ObcInms'
  - id: su_err_packet_count
    type: s2le
    -caption: 'SU_ERR Packet Cnt'
    -group: 'ObcInms'
  - id: sci_packet_count
    type: s2le
    -caption: 'SCI Packet Count'
    -group: 'ObcInms'
  - id: stim_packet_count
    type: s2le
    -caption: 'STIM Packet Count'
    -group: 'ObcInms'
  - id: stm_packet_count
    type: s2le
    -caption: 'STM Packet Count'
    -group: 'ObcInms'
  - id: unknown_packet_count
    type: s2le
    -caption: 'unkown Packet Cnt'
    -group: 'ObcInms'
  - id: obc_hk_packet_count
    type: s2le
    -caption: 'OBC HK Packet Cnt'
    -group: 'ObcInms'
  - id: wod_packet_count
    type: s2le
    -caption: 'WOD Packet Count'
    -group: 'ObcInms'
  - id: rest
    size-eos: true
instances:
  battery_voltage:
    value: raw_battery_voltage * 0.008993
    -caption: 'Battery Voltage'
    -unit: 'V'
    -group: 'Wod'
  battery_current:
    value: raw_battery_current * 14.662757
    -caption: 'Battery Curr'
    -unit: 'mA'
    -group: 'Wod'
  current_3v3:
    value: raw_current_3v3 * 1.327547
    -caption: '3V3 Current'
    -unit: 'mA'
    -group: 'Wod'
  current_5v:
    value: raw_current_5v * 1.327547
    -caption: '5V Current'
    -unit: 'mA'
    -group: 'Wod'
  eps_temp:
    value: raw_eps_temp * 0.372434 + -273.15
    -caption: 'EPS Temp'
    -unit: 'C'
    -group: 'Wod'
  battery_temp:
    value: raw_battery_temp * 0.372434 + -273.15
    -caption: 'Battery Temp'
    -unit: 'C'
    -group: 'Wod'
  roll:
    value: raw_roll / 2.0
    -caption: 'Roll'
    -unit: 'deg'
    -group: 'AdcsPosition'
  pitch:
    value: raw_pitch / 2.0
    -caption: 'Pitch'
    -unit: 'deg'
    -group: 'AdcsPosition'
  yaw:
    value: raw_yaw / 2.0
    -caption: 'Yaw'
    -unit: 'deg'
    -group: 'AdcsPosition'
  eci_x:
    value: raw_eci_x / 5.0
    -caption: 'ECI X'
    -unit: 'km'
    -group: 'AdcsPosition'
  eci_y:
    value: raw_eci_y / 5.0
    -caption: 'ECI Y'
    -unit: 'km'
    -group: 'AdcsPosition'
  eci_z:
    value: raw_eci_z / 5.0
    -caption: 'ECI Z'
    -unit: 'km'
    -group: 'AdcsPosition'
