#pragma once

// Definitions that the compiled program is held to the interpreter on (tst_ksprogram): each
// construct the compiler follows, and what it leaves to the interpreter.

#include <QByteArray>

namespace {

// Bit fields as the interpreter's stream reads them: across bytes, on into a nested type,
// aligned by a byte-wise read and by an empty type of a fixed layout; b1 as a boolean unless
// it has an enum; a b60 across eight bytes, a whole b64 (unsigned above the signed range).
const char *const Bits = R"(meta:
  id: bits
  endian: le
seq:
  - id: a
    type: b3
  - id: flag
    type: b1
  - id: mode
    type: b1
    enum: modes
  - id: wide
    type: b12
  - id: inner
    type: inner
  - id: after
    type: u2
  - id: c
    type: b5
  - id: nothing
    type: empty
  - id: d
    type: b3
  - id: long
    type: b60
  - id: e
    type: u1
  - id: whole
    type: b64
  - id: last
    type: b9
  - id: tail
    type: s1
types:
  inner:
    seq:
      - id: x
        type: b6
      - id: y
        type: b17
  empty:
    seq: []
enums:
  modes:
    0: off
    1: on
)";

// Switches: cases on an integer (labels in any form, one named twice, a default before
// them), on a boolean and on a float; one without a default or a size, so a frame can
// have no value there; one with a size whose unmatched bytes are its value.
const char *const Switches = R"(meta:
  id: switches
  endian: be
seq:
  - id: kind
    type: u1
  - id: body
    type:
      switch-on: kind & 0x0f
      cases:
        _: other
        1: one
        0x2: two
        kinds::three: three
        1: two
        -1: two
  - id: flag
    type: b1
  - id: rest_bits
    type: b7
  - id: by_flag
    type:
      switch-on: flag
      cases:
        true: one
        false: two
  - id: maybe
    type:
      switch-on: kind >> 6
      cases:
        1: one
  - id: sized
    size: 2
    type:
      switch-on: kind >> 4
      cases:
        3: two
  - id: real
    type: f4
  - id: by_real
    type:
      switch-on: real
      cases:
        0.0: one
        _: two
enums:
  kinds:
    3: three
types:
  one:
    seq:
      - id: v
        type: u1
  two:
    seq:
      - id: v
        type: s2
  three:
    seq:
      - id: v
        type: u4le
      - id: w
        type: b4
  other:
    seq:
      - id: v
        type: u1
    instances:
      doubled:
        value: v * 2
)";

// Conditions, and instances naming what a frame may not have: a fault where one is
// computed without it, none where a ternary or `and` keeps from it.
const char *const Conditions = R"(meta:
  id: conditions
  endian: be
seq:
  - id: has
    type: u1
  - id: opt
    type: u2
    if: has & 1 == 1
  - id: opt_obj
    type: pair
    if: (has & 2) != 0
  - id: last
    type: u1
instances:
  guarded:
    value: '(has & 1) == 1 ? opt + 1 : -1'
  guarded_and:
    value: (has & 1) == 1 and opt > 100
  unguarded:
    value: '(has & 4) == 0 ? 0 : opt_obj.b'
types:
  pair:
    seq:
      - id: a
        type: u1
      - id: b
        type: s1
    instances:
      up:
        value: _parent.has + a
)";

// Streams: sized substreams rotated and nested, the rest of a stream taken by bytes, a text
// and a type (and again once nothing is left), contents, a zero-ended text in a size, ASCII
// and UTF-8 texts with high bytes, `_io.size` of the frame and of substreams.
const char *const Streams = R"(meta:
  id: streams
  endian: be
seq:
  - id: magic
    contents: [0x4b, 0x31]
    -caption: Magic
  - id: call
    size: 6
    process: ror(1)
    type: callsign
  - id: name
    type: strz
    size: 5
    encoding: ASCII
  - id: utf
    type: str
    size: 4
    encoding: UTF-8
  - id: nothing
    size: 0
  - id: body
    size-eos: true
    type: body
instances:
  frame_size:
    value: _io.size
types:
  callsign:
    seq:
      - id: text
        type: str
        size: 4
        encoding: ASCII
      - id: inner
        size: 2
        process: ror(3)
        type: pair
    instances:
      size_here:
        value: _io.size
  pair:
    seq:
      - id: a
        type: u1
      - id: b
        type: b4
  body:
    seq:
      - id: head
        type: u2le
      - id: tail
        size-eos: true
        type: tail
      - id: after
        size-eos: true
      - id: empty
        size-eos: true
        type: tail
    instances:
      body_size:
        value: _io.size
  tail:
    seq:
      - id: first
        type: u1
        if: _io.size > 0
      - id: bytes
        size-eos: true
    instances:
      n:
        value: _io.size
)";

// Instances with every operator, on integers, floats and booleans: division and modulo
// rounding down and by zero, shifts beyond 63, to_i of floats out of range, NaN compared,
// enum labels, _root and _parent, one instance naming another (declared later).
const char *const Expressions = R"(meta:
  id: expressions
  endian: le
seq:
  - id: a
    type: s1
  - id: b
    type: s1
  - id: u
    type: u4
  - id: f
    type: f4
  - id: g
    type: f8be
  - id: child
    type: child
instances:
  sum:
    value: a + b * 3 - u
  quotient:
    value: a / b
  remainder:
    value: a % b
  shifted:
    value: (u << (b & 127)) >> (a & 7)
  signed_shift:
    value: (b << 3) >> (a & 7)
  bits:
    value: (a & b | u ^ 0x5a) + ~a
  real:
    value: f * 2.5 + a / 3.0 - g % 1.5
  truncated:
    value: (f * 1e10).to_i
  ordered:
    value: f < g or f == f and not (g >= 0.5)
  chosen:
    value: 'a > b ? later : -later'
  later:
    value: sum * 2
  label:
    value: colors::red + 0
  negative:
    value: -(a - 10) * -1.5
  truth:
    value: (a == 3) != (b == 3)
  as_int:
    value: (a > b).to_i + 7.9.to_i
  from_child:
    value: child.from_parent * 2
enums:
  colors:
    5: red
types:
  child:
    seq:
      - id: c
        type: u1
    instances:
      from_parent:
        value: _parent.a * c
      from_root:
        value: _root.u + child_size
      child_size:
        value: c % 4
)";

// What only the interpreter reads: a repeat, a switch on a text, a zero-ended text up to
// where the frame ends it, a size read from the frame.
const char *const Interpreted = R"(meta:
  id: interpreted
  endian: be
seq:
  - id: n
    type: u1
  - id: items
    type: u1
    repeat: expr
    repeat-expr: n & 3
  - id: call
    type: str
    size: 2
    encoding: ASCII
  - id: body
    type:
      switch-on: call
      cases:
        '"AB"': one
        _: two
  - id: text
    type: strz
    encoding: ASCII
  - id: blob
    size: n & 7
types:
  one:
    seq:
      - id: v
        type: u1
  two:
    seq:
      - id: v
        type: u2
)";

// Values that are a function of one short read and values that are not: reads of every
// width, instances of one read and literals (nested too), of two reads, of the frame's size,
// of literals alone, and a field that each case of a switch reads alike or not.
const char *const Keyed = R"(meta:
  id: keyed
  endian: be
seq:
  - id: k
    type: u1
  - id: raw
    type: s2
  - id: wide
    type: u4
  - id: flag
    type: b1
  - id: nib
    type: b4
  - id: pad
    type: b3
  - id: twelve
    type: b12
  - id: low
    type: b4
  - id: ratio
    type: f4
  - id: body
    type:
      switch-on: k & 3
      cases:
        1: one
        2: two
        3: one
instances:
  scaled:
    value: raw * 0.01 + 3
  nibble:
    value: (raw >> 4) & 0xf
  offset:
    value: raw - 40
  twice:
    value: offset * 2
  inverse:
    value: 100 / (raw + 0.0)
  flag_number:
    value: 'flag ? 1 : 0'
  sum:
    value: raw + k
  sized:
    value: _io.size + raw
  of_wide:
    value: wide * 0.5
  literal:
    value: 7 * 3
types:
  one:
    seq:
      - id: v
        type: u1
      - id: w
        type: u1
  two:
    seq:
      - id: v
        type: u1
      - id: w
        type: s2
)";

// The kind of definition bench_cli measures: an AX.25 header, ninety reads of every width
// (bit flags among them), twelve scaled values.
QByteArray hundredFields()
{
    QByteArray doc = "doc: |\n";
    QByteArray seq;
    QByteArray instances = "    instances:\n";
    static const char *const Kinds[] = {"u1", "s2", "u2le", "s4", "u4", "b4", "b4", "f4"};
    for (int i = 0; i < 90; ++i) {
        const QByteArray id = "f" + QByteArray::number(i);
        seq += "      - id: " + id + "\n        type: " + Kinds[i % 8] + "\n";
        doc += "  :field " + id + ": frame.payload.info." + id + "\n";
    }
    for (int i = 0; i < 12; ++i) {
        const QByteArray id = "v" + QByteArray::number(i);
        instances += "      " + id + ":\n        value: f" + QByteArray::number(i * 7 + 1)
            + " * 0.01 + " + QByteArray::number(i) + "\n";
        doc += "  :field " + id + ": frame.payload.info." + id + "\n";
    }
    doc += "  :field call: frame.dest.callsign_ror.callsign\n";
    return "meta:\n  id: hundred\n  endian: be\n" + doc + R"(seq:
  - id: frame
    type: frame
types:
  frame:
    seq:
      - id: dest
        type: callsign_raw
      - id: ctl
        type: u1
      - id: payload
        type:
          switch-on: ctl & 0x13
          cases:
            0x03: ui_frame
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
  ui_frame:
    seq:
      - id: pid
        type: u1
      - id: info
        type: telemetry
        size-eos: true
  telemetry:
    seq:
)" + seq + instances;
}

} // namespace
