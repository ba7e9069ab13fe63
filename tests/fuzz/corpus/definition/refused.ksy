meta:
  id: t
seq:
  - id: a
    type: u1
    repeat: eos
