// libFuzzer target: any bytes are a limits file. What the parser keeps must be bounds the
// checks can rely on (finite, in order, of a real field, and read back the same when written
// out again), and the checks must stay sane for the values a frame can hold: NaN, the
// infinities and the largest numbers.
#include "fieldcatalogue.h"
#include "fieldlimits.h"
#include "fuzzinput.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Limit = std::numeric_limits<double>;

std::vector<std::optional<double>> boundsOf(const FieldLimits &l)
{
    return {l.redLow, l.yellowLow, l.yellowHigh, l.redHigh};
}

QString boundText(const std::optional<double> &b)
{
    return b ? QString::number(*b, 'g', Limit::max_digits10) : QString();
}

void checkParsed(const LimitTable &table, qsizetype lines)
{
    require(table.problems.size() <= lines);
    for (const QString &problem : table.problems)
        require(problem.startsWith(QLatin1String("limits.ini line ")));
    for (int field = 0; field < FieldSlotCount; ++field) {
        const auto &limits = table.fields[static_cast<std::size_t>(field)];
        if (!limits)
            continue;
        require(fieldSpec(field) != nullptr);
        std::optional<double> below;
        bool any = false;
        for (const auto &b : boundsOf(*limits)) {
            if (!b)
                continue;
            any = true;
            require(std::isfinite(*b));
            require(!below || *below <= *b);
            below = b;
        }
        require(any);
    }
}

// Written out by index with every digit and read back, the table is the same and clean.
void checkRewritten(const LimitTable &table)
{
    QByteArray text;
    for (int field = 0; field < FieldSlotCount; ++field) {
        const auto &limits = table.fields[static_cast<std::size_t>(field)];
        if (!limits)
            continue;
        QStringList bounds;
        for (const auto &b : boundsOf(*limits))
            bounds << boundText(b);
        text += QString::number(field).toLatin1() + " = "
            + bounds.join(QStringLiteral(", ")).toLatin1() + '\n';
    }
    const LimitTable again = parseLimits(text);
    require(again.problems.isEmpty());
    for (std::size_t i = 0; i < again.fields.size(); ++i) {
        require(again.fields[i].has_value() == table.fields[i].has_value());
        if (table.fields[i])
            require(boundsOf(*again.fields[i]) == boundsOf(*table.fields[i]));
    }
}

int severity(LimitState s)
{
    return static_cast<int>(s);
}

void checkValues(const LimitTable &table, int field, const FieldLimits &limits)
{
    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::Arabic, QLocale::Egypt),
                                      QLocale(QLocale::German, QLocale::Germany)};
    std::vector<double> probes {-Limit::infinity(),  Limit::lowest(), -Limit::denorm_min(), 0.0,
                                Limit::denorm_min(), Limit::max(),    Limit::infinity()};
    for (const auto &b : boundsOf(limits)) {
        if (!b)
            continue;
        probes.push_back(*b);
        probes.push_back(std::nextafter(*b, -Limit::infinity()));
        probes.push_back(std::nextafter(*b, Limit::infinity()));
    }
    std::sort(probes.begin(), probes.end());

    // Going up through the values, the state can only ease off and then worsen: the yellow
    // band lies inside the red one.
    bool worsened = false;
    int last = -1;
    for (const double v : probes) {
        const LimitState state = limitState(limits, v);
        const int s = severity(state);
        if (last >= 0 && s > last)
            worsened = true;
        require(!(worsened && s < last));
        last = s;
        for (const QLocale &locale : locales) {
            const LimitCheck check = checkField(table, field, v, locale);
            require(check.state == state);
            require(check.crossed.isEmpty() == (state == LimitState::Normal));
            require(!check.crossed.contains(QLatin1String("nan"), Qt::CaseInsensitive));
            require(!check.crossed.contains(QLatin1String("inf"), Qt::CaseInsensitive));
        }
    }

    // A NaN reading crosses nothing; an infinite one the outermost bound on its side.
    const double nan = Limit::quiet_NaN();
    require(limitState(limits, nan) == LimitState::Normal);
    require(checkField(table, field, nan, QLocale::c()).crossed.isEmpty());
    auto outermost = [](const std::optional<double> &red, const std::optional<double> &yellow) {
        return red ? LimitState::Alarm : yellow ? LimitState::Caution : LimitState::Normal;
    };
    require(limitState(limits, Limit::infinity()) == outermost(limits.redHigh, limits.yellowHigh));
    require(limitState(limits, -Limit::infinity()) == outermost(limits.redLow, limits.yellowLow));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const LimitTable table = parseLimits(content);
    checkParsed(table, content.count('\n') + content.count('\r') + 1);
    checkRewritten(table);
    for (int field = 0; field < FieldSlotCount; ++field)
        if (const auto &limits = table.fields[static_cast<std::size_t>(field)])
            checkValues(table, field, *limits);
    // Fields beyond the table and fields without limits are never out of bounds.
    for (const int field : {-1, FieldSlotCount, std::numeric_limits<int>::max()})
        require(checkField(table, field, Limit::infinity(), QLocale::c()).state
                == LimitState::Normal);
    return 0;
}
