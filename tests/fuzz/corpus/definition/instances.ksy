meta:
  id: t
  endian: le
seq:
  - id: a
    type: s2
  - id: b
    type: b12
  - id: c
    type: strz
    encoding: UTF-8
instances:
  q:
    value: 'a / (b + 1) + (a % 7) * 3 << 2'
  r:
    value: 'q > 0 ? c.length : -1'
