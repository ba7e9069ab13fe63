/*
 * Holds the definition reader's results against those of Kaitai Struct run in node, on definitions
 * made from a seed and on sample satellites' logs. Each frame becomes a list of "path=value" lines
 * on both sides, with names and numbers brought to one spelling so that plain list comparison
 * decides. On this side a frame is read by the interpreter, looked up by path and read by the
 * compiled program; a disagreement among the three is written into the lines and so fails the
 * comparison too. Node runs once per definition, with all its frames as arguments.
 */
#include "ksdefinition.h"
#include "ksprogram.h"
#include "ksreader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Kaitai's names are camelCase: "dest_callsign" is destCallsign there.
QString camel(const QString &path)
{
    // An underscore is dropped and raises the next character that is not one; dots pass through,
    // so "src_ssid_raw.ssid_mask" gives "srcSsidRaw.ssidMask". A digit has no upper case: "f_0"
    // gives "f0".
    QString out;
    bool upper = false;
    for (const QChar c : path) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return out;
}

// A value as kaitai-read.js prints it.
QString shown(const KsValue &v)
{
    // Integers and floats share this path because JavaScript has one number type. Beyond 2^53 a
    // double cannot hold every integer, so all such values, infinities included, give the same
    // word and differences between them go unseen.
    const auto exactly = [](double d) -> QString {
        if (std::fabs(d) > 9007199254740992.0)
            return QStringLiteral("inexact");
        // A whole float prints as an integer: 3.0 gives "3" and -0.0 gives "0".
        if (d == std::floor(d))
            return QString::number(static_cast<qint64>(d));
        // Fractions are compared bit by bit, not by decimal text: 0.5 gives "float
        // 3fe0000000000000". NaN ends up here as well, since it equals nothing, not even its own
        // floor.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return QStringLiteral("float %1").arg(bits, 16, 16, QLatin1Char('0'));
    };
    if (isInteger(v))
        return exactly(numberOf(v));
    if (const auto *d = std::get_if<double>(&v))
        return exactly(*d);
    if (const auto *b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *s = std::get_if<QString>(&v))
        return QLatin1Char('\'') + *s + QLatin1Char('\'');
    if (const auto *b = std::get_if<QByteArray>(&v))
        return QStringLiteral("bytes ") + QString::fromLatin1(b->toHex());
    return QStringLiteral("?");
}

// A definition inside the subset, with its frames: an AX.25-like header (rotated call
// signs, a control byte whose kind picks the payload), nested types, bit fields that cross
// bytes, integers of both endians and widths, and value instances over them with every
// operator on operands whose results JavaScript's numbers hold exactly.
struct Generated
{
    // One object serves both sides: it is written to a file for node and passed as JSON text to
    // the program's loader.
    QJsonObject ksy;
    QList<QByteArray> frames;
};

// The seed settles everything, so a failing seed can be run again alone. Each draw moves the
// generator on: adding, dropping or reordering one changes whatever is drawn after it, for every
// seed.
Generated generate(quint32 seed)
{
    QRandomGenerator rng(seed);
    Generated g;
    // This default byte order matters to the floats only: the integers of two and four bytes drawn
    // below carry their own "le" or "be".
    QJsonObject meta {{"id", QStringLiteral("gen%1").arg(seed)},
                      {"endian", rng.bounded(2) ? "le" : "be"}};
    QJsonArray payload;
    QJsonObject instances;
    QStringList ints; // names of integer fields small enough to compute with
    // Sum of the bit widths, which lengthens the frames below.
    int bitsUsed = 0;
    const int fields = 3 + int(rng.bounded(8));
    for (int i = 0; i < fields; ++i) {
        const QString id = QStringLiteral("f_%1").arg(i);
        QJsonObject f {{"id", id}};
        switch (rng.bounded(4)) {
        case 0: { // bit fields, crossing bytes
            const int width = 1 + int(rng.bounded(12));
            f["type"] = QStringLiteral("b%1").arg(width);
            bitsUsed += width;
            // A b1 is read as a boolean, so it cannot be an operand of the integer expressions.
            if (width > 1)
                ints << id;
            break;
        }
        case 1: {
            const int width = 1 << rng.bounded(3); // 1, 2, 4
            // A single byte takes no byte order, so the types come out as "s1", "u2le" or "s4be".
            f["type"] = QStringLiteral("%1%2%3")
                            .arg(rng.bounded(2) ? "s" : "u")
                            .arg(width)
                            .arg(width > 1 ? (rng.bounded(2) ? "le" : "be") : "");
            ints << id;
            break;
        }
        // Floats stay out of ints, because the expressions below mask their operands with &.
        case 2:
            f["type"] = rng.bounded(2) ? "f4" : "f8";
            break;
        default:
            // The frames' filler runs up to 0xff, so these texts can hold bytes outside ASCII, and
            // both readers must decode them alike.
            f["type"] = "str";
            f["size"] = 1 + int(rng.bounded(6));
            f["encoding"] = "ASCII";
            break;
        }
        payload.append(f);
    }
    static const char *const ops[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<"};
    // With fewer than two integer fields there are no instances. The two draws are independent, so
    // a and b can be the same field.
    for (int i = 0; i < 4 && ints.size() >= 2; ++i) {
        const QString a = ints[int(rng.bounded(ints.size()))];
        const QString b = ints[int(rng.bounded(ints.size()))];
        const QString op = QString::fromLatin1(ops[rng.bounded(9)]);
        // Divisors kept positive (Kaitai's JavaScript refuses a negative modulus), shifts
        // inside 32 bits and operands small: JavaScript's bit operators are 32-bit.
        QString expr;
        // The masks bound each result. A divisor runs from 1 (low byte 0) to 256 (low byte 255), a
        // shift gives at most 255 << 7 = 32640, and a product at most 65535 * 65535 = 4294836225,
        // far below 2^53.
        if (op == QLatin1String("/") || op == QLatin1String("%"))
            expr = QStringLiteral("(%1 & 0xfff) %2 ((%3 & 0xff) + 1)").arg(a, op, b);
        else if (op == QLatin1String("<<"))
            expr = QStringLiteral("(%1 & 0xff) << (%2 & 7)").arg(a, b);
        else
            expr = QStringLiteral("(%1 & 0xffff) %2 (%3 & 0xffff)").arg(a, op, b);
        // About one in three becomes a ternary. Its condition compares the fields unmasked, so
        // signs count there, and its other arm is 0 down to -255.
        if (rng.bounded(3) == 0)
            expr = QStringLiteral("%1 > %2 ? %3 : -(%4 & 0xff)").arg(a, b, expr, b);
        instances[QStringLiteral("v_%1").arg(i)] = QJsonObject {{"value", expr}};
    }
    // The switch: on the control byte's kind, or on the destination's call sign.
    const bool onCallsign = rng.bounded(2) == 0;
    // Case labels are expressions, so the call sign needs quotes of its own inside the JSON
    // string. With the control byte, 0x03 & 0x13 = 0x03 picks the payload and 0x10 & 0x13 = 0x10
    // falls to the default.
    const QJsonObject cases = onCallsign ? QJsonObject {{"'CQ    '", "payload"}, {"_", "other"}}
                                         : QJsonObject {{"0x03", "payload"}, {"_", "other"}};
    const QJsonObject callsign {
        {"seq",
         QJsonArray {QJsonObject {
             {"id", "callsign"}, {"type", "str"}, {"size", 6}, {"encoding", "ASCII"}}}}};
    const QJsonObject ssidMask {
        {"seq", QJsonArray {QJsonObject {{"id", "ssid_mask"}, {"type", "u1"}}}},
        {"instances", QJsonObject {{"ssid", QJsonObject {{"value", "(ssid_mask & 0x0f) >> 1"}}}}}};
    const QJsonObject repeater {
        {"seq",
         QJsonArray {QJsonObject {{"id", "rpt_callsign_raw"},
                                  {"size", 6},
                                  {"process", "ror(1)"},
                                  {"type", "callsign"}},
                     QJsonObject {{"id", "rpt_ssid_raw"}, {"type", "ssid_mask"}}}}};
    // Takes whatever is left, so a frame that misses the case still reads without an error.
    const QJsonObject other {
        {"seq", QJsonArray {QJsonObject {{"id", "rest"}, {"size-eos", true}}}}};
    const QJsonObject types {{"callsign", callsign},
                             {"ssid_mask", ssidMask},
                             {"repeater", repeater},
                             {"payload", QJsonObject {{"seq", payload}, {"instances", instances}}},
                             {"other", other}};
    // The order here is the order in which the frames are put together below. A repeat-until tests
    // after each item and so reads at least one; the "if" is what allows a frame without
    // repeaters. The body takes the rest of the frame, so the payload's fields need not fill it.
    const QJsonArray seq {
        QJsonObject {{"id", "dest"}, {"size", 6}, {"process", "ror(1)"}, {"type", "callsign"}},
        QJsonObject {{"id", "src_ssid_raw"}, {"type", "ssid_mask"}},
        QJsonObject {{"id", "repeaters"},
                     {"type", "repeater"},
                     {"if", "(src_ssid_raw.ssid_mask & 0x01) == 0"},
                     {"repeat", "until"},
                     {"repeat-until", "(_.rpt_ssid_raw.ssid_mask & 0x1) == 0x1"}},
        QJsonObject {{"id", "ctl"}, {"type", "u1"}},
        QJsonObject {{"id", "body"},
                     {"size-eos", true},
                     {"type",
                      QJsonObject {{"switch-on", onCallsign ? "dest.callsign" : "ctl & 0x13"},
                                   {"cases", cases}}}}};
    g.ksy = QJsonObject {{"meta", meta}, {"seq", seq}, {"types", types}};
    // Frames long enough for the payload; the switch's byte or call sign pinned for most.
    for (int n = 0; n < 6; ++n) {
        QByteArray f;
        const QByteArray call = n < 4 ? QByteArray("CQ    ") : QByteArray("QX7RV ");
        // Shifted left by one bit, which ror(1) in the definition undoes: 'C' is 0x43, stored as
        // 0x86.
        for (const char c : call)
            f.append(static_cast<char>(static_cast<std::uint8_t>(c) << 1));
        // No repeaters, or up to three, the last marked by its low bit.
        const int repeaters = int(rng.bounded(4));
        // A set low bit ends the address list. With no repeaters the source carries it: 5 becomes
        // 0x0b, and the definition's "if" skips the list.
        f.append(static_cast<char>((rng.bounded(16) << 1) | (repeaters == 0 ? 1 : 0)));
        for (int r = 0; r < repeaters; ++r) {
            for (int i = 0; i < 6; ++i)
                f.append(static_cast<char>(('A' + rng.bounded(26)) << 1));
            f.append(static_cast<char>((rng.bounded(16) << 1) | (r == repeaters - 1 ? 1 : 0)));
        }
        // Frames 2 and 5 get 0x10 and take the default when the switch is on the control byte;
        // when it is on the call sign, frames 4 and 5 do.
        f.append(static_cast<char>(n % 3 == 2 ? 0x10 : 0x03));
        const int length = 64 + bitsUsed / 8;
        // Every third byte is printable, 0x20 to 0x79, and the others are arbitrary, so floats can
        // come out as NaN.
        for (int i = 0; i < length; ++i)
            f.append(static_cast<char>(i % 3 == 0 ? 0x20 + rng.bounded(90) : rng.bounded(256)));
        g.frames << f;
    }
    return g;
}

// The data blocks of a KISS log after their type bytes, up to most of them, reception times
// left out.
QList<QByteArray> logFrames(const QString &path, qsizetype most)
{
    // A log that cannot be opened gives no frames, which the caller's check of the count turns
    // into a failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out;
    // Inside a block 0xC0 appears only escaped, so splitting comes before unescaping. Neighbouring
    // delimiters give empty blocks, and the size test must come first to keep block[0] within
    // range.
    for (QByteArray block : file.readAll().split('\xC0')) {
        if (block.size() < 2 || block[0] != '\0' || block.contains("2026-"))
            continue;
        block.remove(0, 1);
        // The order matters: the data bytes DB DC are stored as DB DD DC. Undoing DB DD first
        // would leave DB DC, which the other replacement would then turn into C0.
        block.replace("\xDB\xDC", "\xC0").replace("\xDB\xDD", "\xDB");
        out << block;
        if (out.size() == most)
            break;
    }
    return out;
}

} // namespace

// The program's reader against Kaitai Struct's own compiler and runtime (node, the packages
// scripts/deps.sh installs into .kaitai): every value of every frame the same.
class TestKaitaiCompare : public QObject
{
    Q_OBJECT

    QString m_node;
    QString m_modules;
    QString m_script;
    // Holds def.json, rewritten for each generated definition; the directory goes away with the
    // test object.
    QTemporaryDir m_dir;

    // Kaitai's leaves for each frame: "path=value" lines, or "error".
    QList<QStringList> kaitai(const QJsonObject &ksy, const QList<QByteArray> &frames)
    {
        QFile file(m_dir.filePath("def.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(ksy).toJson());
        // Closing flushes the file, which node opens by name.
        file.close();
        return kaitai(file.fileName(), frames);
    }
    QList<QStringList> kaitai(const QString &definition, const QList<QByteArray> &frames)
    {
        // The script receives the modules' directory, the definition's path and then one hex
        // argument per frame.
        QStringList args {m_script, m_modules, definition};
        for (const QByteArray &f : frames)
            args << QString::fromLatin1(f.toHex());
        QProcess node;
        node.start(m_node, args);
        // After a minute the wait ends and whatever has arrived is parsed. Missing lines leave the
        // list shorter than the frames, which the callers check before indexing it.
        node.waitForFinished(60000);
        QList<QStringList> out;
        // One JSON object per line and frame: "ok", and "leaves" as pairs of path and value. Both
        // have to be strings, since toString() gives an empty text for a JSON number.
        for (const QByteArray &line : node.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QStringList leaves;
            if (!o.value("ok").toBool())
                leaves << QStringLiteral("error");
            for (const QJsonValue &l : o.value("leaves").toArray())
                leaves << l.toArray().at(0).toString() + QLatin1Char('=')
                        + l.toArray().at(1).toString();
            out << leaves;
        }
        if (out.size() != frames.size())
            qWarning("%s", node.readAllStandardError().constData());
        return out;
    }

    // Returns the leaves in the order ksLeaves gives them. Disagreements within the program are
    // added as text that Kaitai's lines do not contain, so the caller's comparison fails and shows
    // the reason.
    static QStringList ours(const KsDefinition &d, const QByteArray &frame)
    {
        const KsRead r = readKs(d, frame);
        if (!r.ok())
            return {QStringLiteral("error")};
        QStringList leaves;
        std::vector<QString> paths;
        std::vector<QString> values;
        for (const auto &[path, value] : ksLeaves(*r.root)) {
            // Each leaf is also found by its path, as the field map finds it.
            const auto found = ksValueAt(*r.root, path);
            // If the two lookups differ, both values are kept, as in "body.f0=3 by path, 4".
            const QString byPath = found ? shown(*found) : QStringLiteral("(not found)");
            leaves << camel(path) + QLatin1Char('=')
                    + (byPath == shown(value)
                           ? byPath
                           : byPath + QStringLiteral(" by path, ") + shown(value));
            // Paths keep the definition's own spelling for the compiler. The two lists and the
            // compiled values share one index.
            paths.push_back(path);
            values.push_back(shown(value));
        }
        // The compiled program, where it reads a whole frame itself, gives every leaf the
        // same value; where it says the frame is none, the interpreter left bytes over.
        std::vector<KsScalar> compiled(paths.size());
        std::vector<std::uint64_t> registers;
        // Passed to ksValueOf with each compiled value, so it has to stay as read() left it until
        // the comparisons below are done.
        std::string buffer;
        // Compiled anew for each frame, because conditions and switches change which leaves a
        // frame has.
        const auto outcome = KsProgram(d, paths).read(
            std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                      static_cast<std::size_t>(frame.size())),
            compiled.data(), buffer, registers);
        const bool whole = r.root->ioPos == r.root->ioSize;
        // Interpret means the program declined the frame, which is no difference. Otherwise it
        // must report Read exactly when the interpreter reached the end of the frame.
        if (outcome != KsProgram::Outcome::Interpret
            && (outcome == KsProgram::Outcome::Read) != whole)
            leaves << QStringLiteral("(the compiled program differs on the frame)");
        if (outcome == KsProgram::Outcome::Read)
            for (std::size_t i = 0; i < paths.size(); ++i)
                if (shown(ksValueOf(compiled[i], buffer)) != values[i])
                    leaves << camel(paths[i]) + QStringLiteral(" compiled: ")
                            + shown(ksValueOf(compiled[i], buffer));
        return leaves;
    }

private slots:
    // Qt runs this before the other tests, and a skip here skips them all, so a machine without
    // node reports no failure.
    void initTestCase()
    {
        m_node = QStandardPaths::findExecutable("node");
        m_modules
            = QDir(qEnvironmentVariable("CORVEX_SOURCE_DIR")).filePath(".kaitai/node_modules");
        m_script = QDir(qEnvironmentVariable("CORVEX_SOURCE_DIR"))
                       .filePath("tests/definition/kaitai-read.js");
        if (m_node.isEmpty() || !QFile::exists(m_modules + "/kaitai-struct-compiler/package.json")
            || !QFile::exists(m_modules + "/js-yaml/package.json"))
            QSKIP("node or Kaitai Struct is missing (scripts/deps.sh installs them)");
        QVERIFY(m_dir.isValid());
    }

    void generatedDefinitionsAgree_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void generatedDefinitionsAgree()
    {
        QFETCH(quint32, seed);
        const Generated g = generate(seed);
        const QByteArray json = QJsonDocument(g.ksy).toJson();
        const KsLoad load = loadKsDefinition(json); // JSON is YAML too
        QVERIFY2(load.definition, qPrintable(load.error + "\n" + json));
        const QList<QStringList> theirs = kaitai(g.ksy, g.frames);
        // Checked before the loop, which indexes both lists alike.
        QCOMPARE(theirs.size(), g.frames.size());
        // The order of the leaves counts here. QJsonObject keeps its keys sorted, so the instances
        // v_0 to v_3 already stand in the order of their names.
        for (qsizetype i = 0; i < g.frames.size(); ++i)
            QCOMPARE(ours(*load.definition, g.frames[i]), theirs[i]);
    }

    // The sample satellites' own files, over frames of their logs.
    void sampleSatellitesAgree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Kestrel-1") << "kestrel1";
        QTest::newRow("TernSat") << "ternsat";
        QTest::newRow("Ibis-3") << "ibis3";
    }
    void sampleSatellitesAgree()
    {
        QFETCH(QString, name);
        const QString base
            = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/satellites/" + name;
        QFile ksy(base + ".ksy");
        QVERIFY(ksy.open(QIODevice::ReadOnly));
        const KsLoad load = loadKsDefinition(ksy.readAll());
        QVERIFY2(load.definition, qPrintable(load.error));
        const QList<QByteArray> frames = logFrames(base + ".kss", 60);
        // Fewer than sixty usable blocks in a log is a failure, so a shortened sample cannot
        // quietly weaken the test.
        QCOMPARE(frames.size(), 60);
        const QList<QStringList> theirs = kaitai(ksy.fileName(), frames);
        QCOMPARE(theirs.size(), frames.size());
        // Kaitai's JavaScript keeps instances in the order of their names.
        for (qsizetype i = 0; i < frames.size(); ++i) {
            QStringList mine = ours(*load.definition, frames[i]);
            QStringList kaitais = theirs[i];
            // Sorting keeps duplicates, so a leaf that is missing or doubled on one side still
            // shows.
            mine.sort();
            kaitais.sort();
            QCOMPARE(mine, kaitais);
        }
    }
};

// No windows are involved, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestKaitaiCompare)
#include "tst_kaitaicompare.moc"
