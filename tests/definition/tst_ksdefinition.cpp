/*
 * Exercises the definition loader and the frame reader on definitions written inline as YAML. One
 * sample serves three tests in turn: its parsed structure, the fields it offers for display, and
 * the values read from a hand-built frame. Two tables follow, one of small definitions with exact
 * expected values at numeric and text limits, the other of definitions the loader must refuse with
 * a given message. Every test loads its own definition, so none depends on another having run.
 */
#include "ksdefinition.h"
#include "ksreader.h"

#include <QTest>

namespace {

// An invented satellite written the way the community writes its definitions.
const char *const Sample = R"(meta:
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
            -caption: Battery
            -unit: V
            -group: Power
    enums:
      modes:
        0: safe
        1: nominal
  other:
    seq:
      - id: rest
        size-eos: true
)";

} // namespace

// A definition is read whole or refused with the key and where it stands.
class TestKsDefinition : public QObject
{
    Q_OBJECT

private slots:
    void readsACommunityStyleDefinition()
    {
        const KsLoad load = loadKsDefinition(Sample);
        QVERIFY2(load.definition, qPrintable(load.error));
        const KsDefinition &d = *load.definition;
        QCOMPARE(d.id, QStringLiteral("sparrow"));
        QCOMPARE(d.title, QStringLiteral("Sparrow beacon"));
        // The fallback of 0 makes a missing number fail the comparison instead of reading an empty
        // optional. The key has a leading dash in the sample, as do the caption, unit and group.
        QCOMPARE(d.noradId.value_or(0), 99001);
        // The map comes from the two ":field" lines in the doc text, in the order they stand
        // there.
        QCOMPARE(d.fieldMap.size(), std::size_t(2));
        QCOMPARE(d.fieldMap[0].name, QStringLiteral("batt_v"));
        QCOMPARE(d.fieldMap[0].path, QStringLiteral("frame.payload.battery.volts"));
        const KsType &frame = *d.root->types.at("ax25_frame");
        QCOMPARE(frame.seq.size(), std::size_t(3));
        // The rotation is kept on the attribute beside its kind: dest is both rotated and read as
        // a type of its own.
        QCOMPARE(frame.seq[0].rotateRight, 1);
        QCOMPARE(int(frame.seq[0].kind), int(KsAttr::Kind::User));
        QCOMPARE(int(frame.seq[1].kind), int(KsAttr::Kind::Integer));
        QVERIFY(!frame.seq[1].bigEndian); // meta's endian
        const KsAttr &payload = frame.seq[2];
        QCOMPARE(int(payload.kind), int(KsAttr::Kind::Switch));
        QCOMPARE(payload.cases.size(), std::size_t(2));
        // The default case is stored without a match value, and the cases keep the order of the
        // file, so it comes second here.
        QVERIFY(payload.cases[1].first == std::nullopt); // `_`
        const KsType *beacon = payload.cases[0].second;
        // Type names are qualified from the definition's id, although the file itself refers to
        // plain "beacon".
        QCOMPARE(beacon->name, QStringLiteral("sparrow::beacon"));
        QCOMPARE(beacon->seq[0].width, 3);
        QCOMPARE(beacon->enums.at("modes").at(1), QStringLiteral("nominal"));
        // A type declared inside another is found from there; its own endian wins.
        const KsType *battery = beacon->seq[2].type;
        // The pointer is tested first so that an unresolved type fails the check and is not
        // dereferenced. The type is u2be while meta says le.
        QVERIFY(battery && battery->seq[0].bigEndian);
        QCOMPARE(battery->instances.front().id, QStringLiteral("volts"));
    }

    // The fields an operator sees: the map's, in its order, shown as the definition says; or,
    // without a map, every value by its path, a switch's cases in turn.
    void fieldsToShow()
    {
        const KsLoad load = loadKsDefinition(Sample);
        QVERIFY2(load.definition, qPrintable(load.error));
        const std::vector<KsField> fields = ksFields(*load.definition);
        // Only the two mapped values are listed, although the sample reads more, such as flags and
        // raw.
        QCOMPARE(fields.size(), std::size_t(2));
        QCOMPARE(fields[0].name, QStringLiteral("batt_v"));
        QCOMPARE(fields[0].shown.caption, QStringLiteral("Battery"));
        QCOMPARE(fields[0].shown.unit, QStringLiteral("V"));
        QCOMPARE(fields[0].shown.group, QStringLiteral("Power"));
        QCOMPARE(fields[1].path, QStringLiteral("frame.payload.mode"));

        QByteArray unmapped = Sample;
        // Changing the marker leaves the doc as ordinary text, so the same definition loads with
        // no field map.
        unmapped.replace(":field", ":nofield");
        const KsLoad bare = loadKsDefinition(unmapped);
        QVERIFY2(bare.definition, qPrintable(bare.error));
        QStringList paths;
        // Without a map a field's name is its full path. The bytes of the default case,
        // frame.payload.rest, are not among the expected fields, though readsAFrame finds them by
        // that path.
        for (const KsField &f : ksFields(*bare.definition))
            paths << f.name;
        QCOMPARE(paths,
                 QStringList({"frame.dest.callsign", "frame.ctl", "frame.payload.mode",
                              "frame.payload.flags", "frame.payload.battery.raw",
                              "frame.payload.battery.volts"}));
    }

    // A frame read through it: the call sign rotated back, the switch on the control byte,
    // bit fields across a byte, a big-endian count in a little-endian file, a value instance.
    void readsAFrame()
    {
        const KsLoad load = loadKsDefinition(Sample);
        QVERIFY2(load.definition, qPrintable(load.error));
        QByteArray frame;
        // The reverse of ror(1): 'Q' is 0x51 and goes in as 0xa2, a space as 0x40.
        for (const char c : QByteArray("CQ    "))
            frame.append(static_cast<char>(static_cast<std::uint8_t>(c) << 1));
        frame.append(char(0x03)); // ctl: a beacon
        // Bit fields are taken from the high end of the byte, so the three-bit mode comes before
        // the five-bit flags in 0010 1010.
        frame.append(char(0x2a)); // mode 1 (001), flags 01010
        // The two bytes are 0x0321 read big-endian. Little-endian, as meta has it, would give
        // 0x2103, or 8451.
        frame.append(QByteArray::fromHex("0321")); // 801 centivolts
        const KsRead read = readKs(*load.definition, frame);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QStringList seen;
        for (const auto &[path, value] : ksLeaves(*read.root)) {
            QString v;
            if (const auto *s = std::get_if<QString>(&value))
                v = "'" + *s + "'";
            else if (const auto *d = std::get_if<double>(&value))
                v = QString::number(*d);
            else
                v = QString::number(integerOf(value));
            seen << path + "=" + v;
        }
        // The list fixes the order as well as the values: entries in sequence, with a type's
        // instances after its own fields, so volts follows raw.
        QCOMPARE(seen,
                 QStringList({"frame.dest.callsign='CQ    '", "frame.ctl=3", "frame.payload.mode=1",
                              "frame.payload.flags=10", "frame.payload.battery.raw=801",
                              "frame.payload.battery.volts=8.01"}));
        // The field map's paths name their values; a repeated entry's items by index.
        const auto volts = ksValueAt(*read.root, "frame.payload.battery.volts");
        // Compared exactly and not within a tolerance: 801 * 0.01 has to give the same double as
        // the literal 8.01.
        QVERIFY(volts && std::get<double>(*volts) == 8.01);
        QCOMPARE(integerOf(*ksValueAt(*read.root, "frame.ctl")), 3);
        // An unknown name and a path that goes on below a plain value both give nothing, not an
        // error, so callers must test the result.
        QVERIFY(!ksValueAt(*read.root, "frame.payload.nothing"));
        QVERIFY(!ksValueAt(*read.root, "frame.ctl.deeper"));
        // Another kind of frame takes the default; a short one stops with where and why.
        frame[6] = char(0x10);
        // Byte 6 is the control byte, just after the six of the call sign. 0x10 & 0x13 is 0x10,
        // which is not 0x03, so the three bytes left over are read as rest.
        const KsRead other = readKs(*load.definition, frame);
        QVERIFY(other.ok());
        QVERIFY(!ksValueAt(*other.root, "frame.payload.battery.volts")); // another type was read
        QVERIFY(ksValueAt(*other.root, "frame.payload.rest"));
        // Five bytes cannot fill the six of dest, so the read stops at the first entry. The
        // message gives the entry's place in the definition, its id and both counts.
        const KsRead shortRead = readKs(*load.definition, frame.left(5));
        QVERIFY2(
            shortRead.error.startsWith("/types/ax25_frame/seq/0 (dest): 6 bytes wanted, 5 left"),
            qPrintable(shortRead.error));
    }

    // Edges where JavaScript cannot judge: 64-bit values, bit fields of 64 bits, negative
    // division, text beyond ASCII.
    void edges_data()
    {
        // The seq text is pasted straight after "seq:", so each row starts with an indented list
        // item and may go on with a top-level "instances:". No endian is set in meta, so types
        // wider than a byte name their own.
        QTest::addColumn<QByteArray>("seq");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("expected");
        // All ones is 2^64 - 1, which does not fit a signed 64-bit integer.
        QTest::newRow("u8 above 2^53")
            << QByteArray("  - id: v\n    type: u8be\n") << QByteArray::fromHex("ffffffffffffffff")
            << "v=18446744073709551615";
        // Low byte first, this is 0x0020000000000001, or 2^53 + 1. Passing it through a double
        // would lose the last 1 and give 9007199254740992.
        QTest::newRow("u8 just above 2^53")
            << QByteArray("  - id: v\n    type: u8le\n") << QByteArray::fromHex("0100000000002000")
            << "v=9007199254740993";
        // Only the sign bit is set, giving -2^63, the one value whose negation does not fit in the
        // type.
        QTest::newRow("s8 minimum")
            << QByteArray("  - id: v\n    type: s8be\n") << QByteArray::fromHex("8000000000000000")
            << "v=-9223372036854775808";
        QTest::newRow("b64") << QByteArray("  - id: v\n    type: b64\n")
                             << QByteArray::fromHex("fedcba9876543210") << "v=18364758544493064720";
        // The first four bits are 0xf, so v starts in the middle of a byte and spans nine:
        // 0xedcba98765432100. The final four bits stay unread, and the frame is still accepted.
        QTest::newRow("b4 then b64 across nine bytes")
            << QByteArray("  - id: a\n    type: b4\n  - id: v\n    type: b64\n")
            << QByteArray::fromHex("fedcba98765432100f") << "a=15 v=17134975606245761280";
        // 0xf9 is -7. The quotient -1.75 is rounded down to -2, and the remainder is -7 - 4 * -2 =
        // 1. Truncating as C++ does would give -1 and -3.
        QTest::newRow("negative division and modulo")
            << QByteArray("  - id: a\n    type: s1\ninstances:\n  q:\n    value: a / 4\n"
                          "  r:\n    value: a % 4\n")
            << QByteArray::fromHex("f9") << "a=-7 q=-2 r=1";
        // 3 * 2^40. A 32-bit shift could not hold the result.
        QTest::newRow("64-bit shift") << QByteArray("  - id: a\n    type: u1\ninstances:\n  s:\n"
                                                    "    value: a << 40\n")
                                      << QByteArray::fromHex("03") << "a=3 s=3298534883328";
        // The size is that of the whole stream, not of what has been read: three bytes give 3 * 10
        // + 7, though only the first belongs to a field.
        QTest::newRow("the stream's size")
            << QByteArray("  - id: a\n    type: u1\ninstances:\n  n:\n"
                          "    value: _io.size * 10 + a\n")
            << QByteArray::fromHex("070809") << "a=7 n=37";
        // Each byte is one character with the same code. Read as UTF-8 these bytes would not be
        // valid text.
        QTest::newRow("Latin-1 text")
            << QByteArray("  - id: t\n    type: str\n    size: 3\n"
                          "    encoding: ISO-8859-1\n")
            << QByteArray::fromHex("e9b5ff") << QString("t=\u00e9\u00b5\u00ff");
        // The terminator ends the string and is not part of it: two bytes make the first character
        // and three the second.
        QTest::newRow("UTF-8 text")
            << QByteArray("  - id: t\n    type: strz\n    encoding: UTF-8\n")
            << QByteArray::fromHex("c3a9e282ac00") << QString("t=\u00e9\u20ac");
    }
    void edges()
    {
        QFETCH(QByteArray, seq);
        QFETCH(QByteArray, frame);
        QFETCH(QString, expected);
        const KsLoad load = loadKsDefinition("meta:\n  id: edge\nseq:\n" + seq);
        QVERIFY2(load.definition, qPrintable(load.error));
        const KsRead read = readKs(*load.definition, frame);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QStringList seen;
        for (const auto &[path, value] : ksLeaves(*read.root)) {
            QString v;
            // Unsigned 64-bit values are a separate alternative and are printed as such, because
            // the largest of them do not fit in a signed number.
            if (const auto *u = std::get_if<KsUnsigned64>(&value))
                v = QString::number(u->value);
            else if (const auto *t = std::get_if<QString>(&value))
                v = *t;
            else
                v = QString::number(integerOf(value));
            seen << path + "=" + v;
        }
        QCOMPARE(seen.join(' '), expected);
    }

    // Each row expects the key at fault, its place in the file and the reason, so that whoever
    // wrote the definition can find the spot. Rows that concern meta itself, or text that is not
    // YAML, do without the shared head.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("error");
        const QByteArray head = "meta:\n  id: t\n";
        QTest::newRow("process other than ror")
            << head + "seq:\n  - id: a\n    size: 4\n    process: xor(0x55)\n"
            << "key 'process' at /seq/0: only ror(N) is read";
        QTest::newRow("process on a string")
            << head + "seq:\n  - id: a\n    type: str\n    size: 4\n    process: ror(1)\n"
            << "key 'process' at /seq/0: goes with bytes or a sized type";
        QTest::newRow("repeat eos") << head + "seq:\n  - id: a\n    type: u1\n    repeat: eos\n"
                                    << "key 'repeat' at /seq/0: repeat: eos is not read";
        QTest::newRow("imports") << QByteArray("meta:\n  id: t\n  imports:\n    - other\n")
                                 << "key 'imports' at /meta: imported definitions are not read";
        QTest::newRow("params") << head + "types:\n  t2:\n    params:\n      - id: n\n"
                                << "key 'params' at /types/t2: parameters are not read";
        QTest::newRow("pos instance")
            << head + "instances:\n  x:\n    pos: 4\n    type: u1\n"
            << "key 'pos' at /instances/x: instances read from a position are not read";
        QTest::newRow("a type twice")
            << head + "types:\n  t2:\n    seq: []\n  t2:\n    types:\n      t3:\n        seq: []\n"
            << "key 't2' at /types: a type named twice";
        // Sequence entries and instances share one set of names, since both are reached by the
        // same kind of path. The later one, the instance, is the one reported.
        QTest::newRow("a name twice")
            << head + "seq:\n  - id: a\n    type: u1\ninstances:\n  a:\n    value: 1\n"
            << "key 'a' at /instances/a: a name used twice in one type";
        // A dot separates the steps of a path, so a name containing one could not be told from a
        // nested field.
        QTest::newRow("not a name") << head + "seq:\n  - id: Bad.Name\n    type: u1\n"
                                    << "key 'id' at /seq/0: 'Bad.Name' is not a name";
        // References are resolved while loading, so a misspelt type is refused before any frame is
        // read.
        QTest::newRow("unknown type") << head + "seq:\n  - id: a\n    type: nothing_here\n"
                                      << "key 'type' at /seq/0: no type 'nothing_here'";
        QTest::newRow("bits too wide") << head + "seq:\n  - id: a\n    type: b65\n"
                                       << "key 'type' at /seq/0: bit fields are 1 to 64 bits";
        // Without a type the entry is plain bytes, and nothing says where they would end.
        QTest::newRow("bytes without size")
            << head + "seq:\n  - id: a\n"
            << "key 'size' at /seq/0: bytes and strings need a size or size-eos";
        // "b +" has three characters. The position counts from 1, so 4 is just past the end, where
        // the right operand is expected.
        QTest::newRow("bad expression") << head + "seq:\n  - id: a\n    type: u1\n    if: b +\n"
                                        << "key 'if' at /seq/0: the expression ends early at 4";
        // An unknown key is refused, not skipped, because ignoring it could change how the bytes
        // are read without anyone noticing.
        QTest::newRow("unknown key") << head + "seq:\n  - id: a\n    type: u1\n    pad-right: 2\n"
                                     << "key 'pad-right' at /seq/0: not a key this reader knows";
        QTest::newRow("terminator")
            << head + "seq:\n  - id: a\n    type: strz\n    terminator: 10\n"
            << "key 'terminator' at /seq/0: only strings ending in a zero byte are read";
        QTest::newRow("no id") << QByteArray("meta:\n  title: x\n")
                               << "key 'id' at /meta: a definition needs an id";
        // Only the start of the message is fixed, as what follows depends on the text that failed
        // to parse.
        QTest::newRow("not yaml") << QByteArray("meta: [\n") << "not YAML: ";
        // Thousands of nested brackets must come back as an ordinary error and not exhaust the
        // stack.
        QTest::newRow("deep yaml")
            << QByteArray("a: ").append(QByteArray("[").repeated(5000)) << "not YAML: ";
        // Just over 2 MiB in a single YAML comment, so the size is the first thing there is to
        // object to.
        QTest::newRow("huge") << QByteArray("# ").append(QByteArray(2 << 20, 'x'))
                              << "the definition is larger than";
    }
    void refusals()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QString, error);
        const KsLoad load = loadKsDefinition(yaml);
        // A refusal yields no definition at all, not a partly read one.
        QVERIFY(!load.definition);
        QVERIFY2(load.error.startsWith(error), qPrintable(load.error));
    }
};

QTEST_GUILESS_MAIN(TestKsDefinition)
#include "tst_ksdefinition.moc"
