/*
 * Loads the YAML definition once, then holds it against the compiled-in decoder in two ways. The
 * field map is matched with the catalogue for names, order, captions and units, and random frames
 * are decoded by both so that their values can be compared. Both tests read the definition that
 * initTestCase stores, and both pass over catalogue entries that have no decode rule.
 */
#include "beacondecoder.h"
#include "fieldcatalogue.h"
#include "ksdefinition.h"
#include "ksreader.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <map>

// Corvex's layout as the shipped definition (data/corvex.ksy) and as the compiled-in tables
// agree field by field: every value of every frame the same to the last bit, named as the
// catalogue names the field, with its caption, unit and group.
class TestCorvexDefinition : public QObject
{
    Q_OBJECT

    std::unique_ptr<KsDefinition> m_definition;

private slots:
    void initTestCase()
    {
        // With the variable unset the path is taken from the working directory, so the test then
        // depends on where it is started.
        QFile file(QDir(qEnvironmentVariable("CORVEX_SOURCE_DIR")).filePath("data/corvex.ksy"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        KsLoad load = loadKsDefinition(file.readAll());
        QVERIFY2(load.definition, qPrintable(load.error));
        m_definition = std::move(load.definition);
    }

    // One field in the map per decoded field, in the catalogue's order, by its machine name.
    void theMapIsTheCatalogue()
    {
        QStringList expected;
        for (const FieldSpec &entry : FieldCatalogue)
            if (decodeRuleFor(entry.index))
                expected << QString::fromUtf8(entry.name.data(), qsizetype(entry.name.size()));
        QStringList mapped;
        for (const KsFieldMapEntry &f : m_definition->fieldMap)
            mapped << f.name;
        QCOMPARE(mapped, expected);
        // Shown as the window shows it: the catalogue's caption and unit.
        for (const KsField &f : ksFields(*m_definition)) {
            const auto entry = std::find_if(
                FieldCatalogue.begin(), FieldCatalogue.end(), [&f](const FieldSpec &e) {
                    return f.name == QLatin1String(e.name.data(), qsizetype(e.name.size()));
                });
            QVERIFY(entry != FieldCatalogue.end());
            QCOMPARE(f.shown.caption, fieldCaption(*entry));
            // A field without a unit counts as having an empty one, so the definition must leave
            // it empty too.
            QCOMPARE(f.shown.unit, fieldUnit(*entry).value_or(QString()));
        }
    }

    void valuesAgree()
    {
        // The fixed seed gives the same 2000 frames on every run, so the frame number in a failure
        // message is enough to find the frame again.
        QRandomGenerator rng(20261214);
        for (int n = 0; n < 2000; ++n) {
            std::array<std::uint8_t, BeaconFrameSize> bytes {};
            for (auto &b : bytes)
                b = static_cast<std::uint8_t>(rng.bounded(256));
            const BeaconRecord record = decodeBeacon(BeaconFrame(bytes), QString());
            const KsRead read = readKs(
                *m_definition,
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
            QVERIFY2(read.ok(), qPrintable(read.error));
            std::map<QString, KsValue> leaves;
            for (auto &[path, value] : ksLeaves(*read.root))
                leaves[path] = value;
            for (const FieldSpec &entry : FieldCatalogue) {
                if (!decodeRuleFor(entry.index))
                    continue;
                const QString name
                    = QString::fromUtf8(entry.name.data(), qsizetype(entry.name.size()));
                // The search is by the bare catalogue name against whole leaf paths, so a field
                // nested inside another type would not be found here.
                const auto it = leaves.find(name);
                QVERIFY2(it != leaves.end(), qPrintable(name));
                const double ours = numberOf(it->second);
                const double compiled = record.values[static_cast<std::size_t>(entry.index)];
                // Comparing bytes lets a NaN match an identical NaN and tells 0.0 from -0.0,
                // neither of which == would do.
                QVERIFY2(std::memcmp(&ours, &compiled, sizeof ours) == 0,
                         qPrintable(QStringLiteral("frame %1, %2: %3 against %4")
                                        .arg(n)
                                        .arg(name)
                                        .arg(ours, 0, 'g', 17)
                                        .arg(compiled, 0, 'g', 17)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCorvexDefinition)
#include "tst_corvexdefinition.moc"
