/*
 * Runs expression texts through parseKsExpression and evaluateKs, with TableScope as the fixed
 * source of names and enum values. The values rows must parse and evaluate, and text() turns the
 * result into a string to compare. The refusals rows must fail in one of the two stages, and the
 * start of that stage's message is compared. Both tables depend on the constants in TableScope, so
 * changing one of them changes expected results.
 */
#include "ksexpression.h"

#include <QTest>

namespace {

// The names the table's expressions read.
class TableScope : public KsScope
{
public:
    std::optional<KsValue> name(const QString &name) const override
    {
        // The signs of a and b differ so that a % b shows floored division: 7 / -3 goes down to
        // -3, and 7 - 9 leaves -2, where C++ would give 1.
        if (name == QLatin1String("a"))
            return std::int64_t(7);
        if (name == QLatin1String("b"))
            return std::int64_t(-3);
        if (name == QLatin1String("s"))
            return QStringLiteral("abc");
        if (name == QLatin1String("f"))
            return 2.5;
        // This value does not fit in std::int64_t, so the rows that use it pass only with unsigned
        // arithmetic: big >> 60 is 15, not -1, and big + 1 wraps to 0.
        if (name == QLatin1String("big"))
            return KsUnsigned64 {UINT64_MAX};
        // Two of the bytes are above 0x7f, so raw[1] is 255 only if bytes are read as unsigned; a
        // signed char would give -1.
        if (name == QLatin1String("raw"))
            return QByteArray::fromHex("00ff80");
        return std::nullopt;
    }
    // No value has members here, so s.length, raw.size and to_i in the rows below must be answered
    // by the evaluator itself.
    std::optional<KsValue> member(const KsValue &, const QString &) const override
    {
        return std::nullopt;
    }
    std::optional<std::int64_t> enumValue(const QString &enumName,
                                          const QString &label) const override
    {
        if (enumName == QLatin1String("kind") && label == QLatin1String("beacon"))
            return 3;
        return std::nullopt;
    }
};

// Marks floats and strings so that a comparison of texts also checks the type: 5.0 gives "float 5"
// and the string 7 gives '7' in quotes. Signed and unsigned integers both give bare digits, so a
// row cannot tell those two apart.
QString text(const KsValue &v)
{
    if (const auto *u = std::get_if<KsUnsigned64>(&v))
        return QString::number(u->value);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    // Seventeen significant digits are enough to tell any two doubles apart, so a result that is
    // off in its last bit does not pass.
    if (const auto *d = std::get_if<double>(&v))
        return QStringLiteral("float ") + QString::number(*d, 'g', 17);
    if (const auto *b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *s = std::get_if<QString>(&v))
        return QLatin1Char('\'') + *s + QLatin1Char('\'');
    return QStringLiteral("?");
}

} // namespace

// Expressions as Kaitai's generated code computes them, above all where languages differ:
// integer division and modulo of negative numbers, shifts past 32 bits, 64-bit wrapping.
class TestKsExpression : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // Worked rows: -7 / 2 is -3.5, floored to -4, and -7 % 3 is then -7 + 9 = 2. The
        // subtraction from -9223372036854775807 passes the lowest 64-bit value by one and wraps to
        // the highest.
        const std::pair<const char *, const char *> rows[] = {
            {"1 + 2 * 3", "7"},
            {"(1 + 2) * 3", "9"},
            {"7 / 2", "3"},
            {"-7 / 2", "-4"},
            {"7 / -2", "-4"},
            {"-7 % 3", "2"},
            {"7 % -3", "-2"},
            {"a % b", "-2"},
            {"1 << 40", "1099511627776"},
            {"1 << 63", "-9223372036854775808"},
            {"-16 >> 2", "-4"},
            {"big >> 60", "15"},
            {"0xff & 0x0f | 0x30", "63"},
            {"0b1010 ^ 0o7", "13"},
            {"1_000 + 0x1_0", "1016"},
            {"~0", "-1"},
            {"-9223372036854775807 - 2", "9223372036854775807"},
            {"big", "18446744073709551615"},
            {"big + 1", "0"},
            {"big > a", "true"},
            {"a > 5 ? 1 : 2", "1"},
            {"a < 5 ? 1 : b < 0 ? 3 : 4", "3"},
            {"a == 7 and b < 0", "true"},
            {"a != 7 or not (b < 0)", "false"},
            {"'ab' + \"c\"", "'abc'"},
            {"s == 'abc'", "true"},
            {"s.length", "3"},
            {"'42'.to_i + 1", "43"},
            {"'ff'.to_i(16)", "255"},
            {"a.to_s", "'7'"},
            {"f * 2", "float 5"},
            {"7 / 2.0", "float 3.5"},
            {"(f * 3).to_i", "7"},
            {"1e3", "float 1000"},
            {"kind::beacon", "3"},
            {"raw[1]", "255"},
            {"raw.size", "3"},
            {"true and raw[2] == 128", "true"},
        };
        for (const auto &[expression, expected] : rows)
            QTest::newRow(expression)
                << QString::fromUtf8(expression) << QString::fromUtf8(expected);
    }
    void values()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        const KsParsed parsed = parseKsExpression(expression);
        // Must come before the dereference below, as expr is null when parsing failed.
        QVERIFY2(parsed.expr, qPrintable(parsed.error));
        const KsResult r = evaluateKs(*parsed.expr, TableScope());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(text(r.value), expected);
    }

    // Refused with a reason, at load (parse) or for the frame (evaluation); never a crash.
    void refusals_data()
    {
        // The positions in the messages count from 1, and an early end is reported one past the
        // last character: "1 +" has three, so the error is at 4.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("error");
        QTest::newRow("ends early") << "1 +"
                                    << "the expression ends early at 4";
        QTest::newRow("open parenthesis") << "(1"
                                          << "expected ')' at 3";
        QTest::newRow("stray character") << "a $ b"
                                         << "unexpected '$' at 3";
        QTest::newRow("unterminated") << "'abc"
                                      << "unterminated string at 1";
        // Only 401 characters, well within the length limit, so it is the nesting that has to be
        // refused.
        QTest::newRow("deep") << QString("(").repeated(200) + "1" + QString(")").repeated(200)
                              << "nested too deeply";
        // 6001 characters without any parenthesis, so the length is refused and not the depth.
        QTest::newRow("long") << QString("1+").repeated(3000) + "1"
                              << "longer than 4096 characters";
        QTest::newRow("division by zero") << "a / (b + 3)"
                                          << "division by zero";
        QTest::newRow("string minus") << "s - 1"
                                      << "'-' of a string and an integer";
        QTest::newRow("unknown name") << "nope + 1"
                                      << "no 'nope' here";
        QTest::newRow("unknown enum") << "kind::other"
                                      << "no enum value 'kind::other'";
        QTest::newRow("index out of range") << "raw[3]"
                                            << "index 3 out of range";
        QTest::newRow("not of an integer") << "not a"
                                           << "'not' of an integer";
        QTest::newRow("bits of a float") << "f & 1"
                                         << "'&' of a float";
    }
    void refusals()
    {
        QFETCH(QString, expression);
        QFETCH(QString, error);
        const KsParsed parsed = parseKsExpression(expression);
        QString said = parsed.error;
        // With a tree the refusal has to come from evaluation; without one, the parser's message
        // set above stands.
        if (parsed.expr) {
            const KsResult r = evaluateKs(*parsed.expr, TableScope());
            QVERIFY(!r.ok());
            said = r.error;
        }
        QVERIFY2(said.startsWith(error), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestKsExpression)
#include "tst_ksexpression.moc"
