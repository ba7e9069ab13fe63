/*
 * Runs a compiled reader and an interpreter over the same byte frames and fails where they differ.
 * Frames come from recorded logs and from a seeded generator, and both readers' results are turned
 * into tagged text so that one list comparison covers verdict, type and value. A frame that the
 * compiled reader hands over gets no comparison, so each data row also states whether hand-overs
 * may happen. Two further tests check the width reported for a value's underlying read, and a
 * definition whose nesting grows far beyond its text.
 */
#include "ksdefinition.h"
#include "ksprogram.h"
#include "ksprogramfixtures.h"
#include "ksreader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <map>

namespace {

// Read once, before main. Without the variable it is empty, and the sample paths then start at the
// root directory.
const QString Source = qEnvironmentVariable("CORVEX_SOURCE_DIR");

// A file that cannot be opened gives the same empty array as an empty file, so a log that is not
// there adds no frames while the generated ones still run.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The data blocks of a sample's log after their type bytes, reception times left out.
QList<QByteArray> logFrames(const QString &path)
{
    QList<QByteArray> out;
    // The split must come before unescaping: in KISS framing a raw C0 byte only delimits, and one
    // inside the data is escaped.
    for (QByteArray block : fileText(path).split('\xC0')) {
        // Drops the empty pieces between neighbouring delimiters, blocks with nothing after the
        // type byte, and blocks whose type is not 0.
        if (block.size() < 2 || block[0] != '\0' || block.contains("2026-"))
            continue;
        block.remove(0, 1);
        // The order matters. For the escaped bytes DB DD DC, the first replacement finds nothing
        // and the second gives DB DC, as it should be. The other way round, the DB DC just
        // produced would be taken for an escape and turned into C0.
        block.replace("\xDB\xDC", "\xC0").replace("\xDB\xDD", "\xDB");
        out << block;
    }
    return out.mid(0, 200);
}

// Frames around a length, of bytes that often hit a switch's labels and a condition's bits;
// and each given frame cut short, made longer and with a byte changed.
QList<QByteArray> frames(QList<QByteArray> given, const QByteArray &prefix, int length,
                         quint32 seed)
{
    // The fixed seed makes every run test the same frames, so a failure can be repeated.
    QRandomGenerator rng(seed);
    static const char Likely[] = {0, 1, 2, 3, 0x13, 0x21, 0x31, 0x43, char(0x80), char(0xff)};
    for (int n = 0; n < 1000; ++n) {
        // About one frame in eight goes without the prefix.
        QByteArray f = rng.bounded(8) ? prefix : QByteArray();
        // Half the frames aim at the exact length, the others at a length from 4 below to 4 above
        // it.
        const int near = rng.bounded(2) ? 0 : int(rng.bounded(9)) - 4;
        // The prefix counts towards the length: for length 24, a 2-byte prefix and near = -3, 19
        // bytes follow and the frame has 21. The lower bound of zero covers a prefix longer than
        // the target.
        const int size = std::max(0, length + near - int(f.size()));
        for (int i = 0; i < size; ++i)
            f += rng.bounded(3) ? char(rng.bounded(256)) : Likely[rng.bounded(10)];
        given << f;
    }
    // The count is taken before the loop appends, so variants are not varied again. Log frames
    // stand first in the list and so are the first to get variants.
    for (qsizetype i = 0, n = given.size(); i < n && i < 100; ++i) {
        const QByteArray &f = given[i];
        given << f.left(int(rng.bounded(int(f.size()) + 1))) << f + char(rng.bounded(256));
        QByteArray changed = f;
        // An empty frame has no byte to index.
        if (!changed.isEmpty())
            changed[int(rng.bounded(int(changed.size())))] = char(rng.bounded(256));
        given << changed;
    }
    return given;
}

// The type's name is part of the text, so integer 1, unsigned 1 and float 1 differ. Seventeen
// digits tell any two different doubles apart, and a NaN matches a NaN, which comparing the
// numbers would not allow. The keyed check below relies on the word "integer".
QString shown(const KsValue &v)
{
    if (const auto *d = std::get_if<double>(&v))
        return QStringLiteral("float %1").arg(*d, 0, 'g', 17);
    if (const auto *u = std::get_if<KsUnsigned64>(&v))
        return QStringLiteral("unsigned %1").arg(u->value);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return QStringLiteral("integer %1").arg(*i);
    if (const auto *b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *b = std::get_if<QByteArray>(&v))
        return QStringLiteral("bytes ") + QString::fromLatin1(b->toHex());
    if (const auto *s = std::get_if<QString>(&v))
        return QStringLiteral("text '%1'").arg(*s);
    return QStringLiteral("none");
}

// What the interpreter makes of a frame: "fault", or the value at each path.
QStringList interpreted(const KsDefinition &d, const QByteArray &frame,
                        const std::vector<QString> &paths)
{
    const KsRead r = readKs(d, frame);
    // Bytes left over after a successful read also count as a fault.
    if (!r.ok() || r.root->ioPos != r.root->ioSize)
        return {QStringLiteral("fault")};
    QStringList out;
    for (const QString &p : paths) {
        const auto v = ksValueAt(*r.root, p);
        // An object and a path that leads nowhere both become "none", the text shown() gives a
        // value without a scalar.
        out << (v && !std::holds_alternative<const KsObject *>(*v) ? shown(*v) : QString("none"));
    }
    return out;
}

} // namespace

// The compiled program against the interpreter: for every frame it reads itself, the same
// verdict and the same value at every path.
class TestKsProgram : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithInterpreter_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QByteArray>("prefix"); // of most generated frames
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("compiled"); // no frame is handed to the interpreter
        const QString samples = Source + "/samples/satellites/";
        const QByteArray none;
        QTest::newRow("bit fields") << QByteArray(Bits) << QString() << none << 28 << true;
        QTest::newRow("switches") << QByteArray(Switches) << QString() << none << 16 << true;
        QTest::newRow("conditions") << QByteArray(Conditions) << QString() << none << 6 << true;
        QTest::newRow("streams") << QByteArray(Streams) << QString() << QByteArray("K1") << 24
                                 << true;
        QTest::newRow("expressions") << QByteArray(Expressions) << QString() << none << 19 << true;
        QTest::newRow("keyed values") << QByteArray(Keyed) << QString() << none << 16 << true;
        QTest::newRow("interpreted") << QByteArray(Interpreted) << QString() << none << 8 << false;
        QTest::newRow("102 fields") << hundredFields() << QString() << none << 209 << true;
        QTest::newRow("Kestrel-1")
            << fileText(samples + "kestrel1.ksy") << samples + "kestrel1.kss" << none << 30 << true;
        QTest::newRow("TernSat") << fileText(samples + "ternsat.ksy") << samples + "ternsat.kss"
                                 << none << 40 << false;
        QTest::newRow("Ibis-3") << fileText(samples + "ibis3.ksy") << samples + "ibis3.kss" << none
                                << 50 << false;
        QTest::newRow("Corvex") << fileText(Source + "/data/corvex.ksy") << QString() << none << 132
                                << true;
    }
    void agreesWithInterpreter()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QString, log);
        QFETCH(QByteArray, prefix);
        QFETCH(int, length);
        QFETCH(bool, compiled);
        const KsLoad load = loadKsDefinition(yaml);
        QVERIFY2(load.definition, qPrintable(load.error));
        std::vector<QString> paths;
        for (const KsField &f : ksFields(*load.definition))
            paths.push_back(f.path);
        // Paths that name an object, an item of an entry that does not repeat, nothing.
        const QString first = load.definition->root->seq.front().id;
        paths.insert(paths.end(), {first, first + "[0]", "no_such", first + ".no_such", ""});
        const KsProgram program(*load.definition, paths);
        // Asked for no values, this program must still reach the same outcome, so a verdict cannot
        // depend on the paths requested.
        const KsProgram check(*load.definition, {});
        // A row with a log but not marked as compiled expects a mixture: the program reads some
        // frames and hands over others. Without either, it is expected to read none.
        QCOMPARE(program.readsAny(), compiled || !log.isEmpty());

        std::vector<KsScalar> values(paths.size());
        std::vector<std::uint32_t> keys(paths.size());
        std::vector<std::uint64_t> registers;
        std::string buffer;
        int read = 0, handedOver = 0;
        // Each keyed value by its path and reading: one reading, one value, in every frame.
        std::map<std::pair<std::size_t, std::uint32_t>, QString> byReading;
        for (const QByteArray &frame :
             frames(log.isEmpty() ? QList<QByteArray>() : logFrames(log), prefix, length, 7)) {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                         static_cast<std::size_t>(frame.size()));
            // The values are resolved against this buffer, so it has to keep the frame's content
            // until they have been turned into text.
            buffer.clear();
            const KsProgram::Outcome outcome
                = program.read(bytes, values.data(), buffer, registers, keys.data());
            // A buffer of its own keeps the second run from touching the first one's text. The
            // registers are shared, so the results must already stand in values and buffer.
            std::string ignored;
            QCOMPARE(check.read(bytes, nullptr, ignored, registers), outcome);
            // A hand-over is not a verdict, so there is nothing to compare.
            if (outcome == KsProgram::Outcome::Interpret) {
                ++handedOver;
                continue;
            }
            QStringList mine;
            if (outcome == KsProgram::Outcome::Fault) {
                // A single entry, as interpreted() returns it. It cannot match a list of values,
                // since at least five paths are always asked for.
                mine << QStringLiteral("fault");
            } else {
                ++read;
                for (const KsScalar &v : values)
                    mine << shown(ksValueOf(v, buffer));
            }
            const QStringList theirs = interpreted(*load.definition, frame, paths);
            // Printed first because a failing QCOMPARE leaves the function.
            if (mine != theirs)
                qWarning("frame %s", frame.toHex().constData());
            QCOMPARE(mine, theirs);
            if (outcome != KsProgram::Outcome::Read)
                continue;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const KsKey key = program.keys()[i];
                // A path without a key must report NoKey in each frame read. A path with one may
                // still have no reading in a particular frame.
                if (key.bits == 0 || keys[i] == KsProgram::NoKey) {
                    QVERIFY(key.bits != 0 || keys[i] == KsProgram::NoKey);
                    continue;
                }
                // A 4-bit key, for example, must stay below 16.
                QVERIFY(keys[i] < (std::uint32_t {1} << key.bits));
                QCOMPARE(key.integral, mine[qsizetype(i)].startsWith("integer"));
                // The first frame with a reading stores its text, and later frames with the same
                // path and reading must match it.
                const auto [at, fresh] = byReading.try_emplace({i, keys[i]}, mine[qsizetype(i)]);
                if (!fresh && at->second != mine[qsizetype(i)])
                    qWarning("%s, reading %u", qPrintable(paths[i]), keys[i]);
                QCOMPARE(mine[qsizetype(i)], at->second);
            }
        }
        if (compiled)
            QCOMPARE(handedOver, 0);
        // Keeps a row from passing without having tested its purpose: a compiled row must read a
        // frame, any other must hand one over.
        QVERIFY(compiled ? read > 0 : handedOver > 0);
    }

    // Which values the program takes for a function of one short read, by the read's width:
    // a read of at most 16 bits, an expression of one such read and literals, the same in
    // each case of a switch; not one of two reads, of the frame's size or of a wider read.
    void keys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("integral");
        const auto row = [](const char *path, int bits, bool integral) {
            QTest::newRow(path) << QString(path) << bits << integral;
        };
        row("k", 8, true);
        row("raw", 16, true);
        row("wide", 0, false);
        // One bit wide but not integral, unlike flag_number below, which has the same width.
        row("flag", 1, false);
        row("nib", 4, true);
        row("twelve", 12, true);
        row("ratio", 0, false);
        row("scaled", 16, false);
        row("nibble", 16, true);
        row("offset", 16, true);
        row("twice", 16, true);
        row("inverse", 16, false);
        row("flag_number", 1, true);
        row("sum", 0, false);
        row("sized", 0, false);
        row("of_wide", 0, false);
        row("literal", 0, false);
        row("body.v", 8, true);
        row("body.w", 0, false);
    }
    void keys()
    {
        QFETCH(QString, path);
        QFETCH(int, bits);
        QFETCH(bool, integral);
        const KsLoad load = loadKsDefinition(Keyed);
        QVERIFY2(load.definition, qPrintable(load.error));
        // Alone and among the others: a field's reading is its own.
        const KsProgram alone(*load.definition, {path});
        // Keys follow the order of the paths, so the tested one is at index 1. For the row "k" the
        // same path is given twice.
        const KsProgram all(*load.definition, {QStringLiteral("sum"), path, QStringLiteral("k")});
        for (const KsKey &key : {alone.keys()[0], all.keys()[1]}) {
            QCOMPARE(int(key.bits), bits);
            // Without a key the flag has no meaning, so the false in those rows is not checked.
            if (bits)
                QCOMPARE(key.integral, integral);
        }
    }

    // A definition that names and reads much more than any frame holds compiles within its
    // bounds and still reads as the interpreter does: its deepest frames go to it.
    void boundedCompile()
    {
        QByteArray yaml = "meta:\n  id: deep\nseq:\n  - id: t\n    type: t0\ntypes:\n";
        // Each type uses the next one twice, so 40 short definitions unfold into 2^40 uses of t40.
        for (int i = 0; i < 40; ++i)
            yaml += "  t" + QByteArray::number(i) + ":\n    seq:\n      - id: k\n        type: u1\n"
                + "      - id: a\n        type: t" + QByteArray::number(i + 1) + "\n"
                + "      - id: b\n        type:\n          switch-on: k\n          cases:\n"
                + "            1: t" + QByteArray::number(i + 1) + "\n";
        // Ends the chain, as t39 refers to it.
        yaml += "  t40:\n    seq:\n      - id: v\n        type: u1\n";
        const KsLoad load = loadKsDefinition(yaml);
        QVERIFY2(load.definition, qPrintable(load.error));
        const KsProgram program(*load.definition, {QStringLiteral("t.k")});
        std::vector<std::uint64_t> registers;
        std::string buffer;
        KsScalar value;
        // With every byte 1, each switch takes its case and a whole t0 needs 2^41 - 1 bytes, so
        // all these frames end early. The first 40 bytes are the k of t0 to t39, so a frame of 40
        // stops just before the first v, and 200 gets into the switched branches.
        for (int n : {0, 10, 33, 40, 200}) {
            const QByteArray frame(n, '\x01');
            const auto outcome
                = program.read(std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                         static_cast<std::size_t>(frame.size())),
                               &value, buffer, registers);
            const KsRead r = readKs(*load.definition, frame);
            // Handing over is allowed at any depth, but a verdict the program gives itself must be
            // the interpreter's.
            if (outcome != KsProgram::Outcome::Interpret)
                QCOMPARE(outcome == KsProgram::Outcome::Read,
                         r.ok() && r.root->ioPos == r.root->ioSize);
        }
    }
};

QTEST_GUILESS_MAIN(TestKsProgram)
#include "tst_ksprogram.moc"
