/*
 * Reads one section of a limits file for a list of fields given by the caller. Lines and bounds
 * are parsed by the functions of fieldlimits.h; what differs is how a field is found. The result
 * has one slot per given field, in the same order, so an index into fields is also an index into
 * the table.
 */
#include "namedlimits.h"

#include <QFileInfo>

#include <algorithm>

bool NamedLimits::isEmpty() const
{
    return std::none_of(fields.begin(), fields.end(), [](const auto &f) { return f.has_value(); });
}

namespace {

std::optional<std::size_t> fieldNamed(const QString &name, const std::vector<NamedField> &fields,
                                      QString &problem)
{
    // Names are tried first, then captions, then the index, so a field whose name is "3" wins over
    // the field at index 3. The first equal name is taken, but a caption has to be the only one.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    std::optional<std::size_t> found;
    int matches = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].caption.compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            ++matches;
        }
    if (matches == 1)
        return found;
    // A shared caption that is also a number in range is still taken as an index.
    bool isNumber = false;
    const int index = name.toInt(&isNumber);
    if (isNumber && index >= 0 && static_cast<std::size_t>(index) < fields.size())
        return static_cast<std::size_t>(index);
    problem = matches > 1
        ? QStringLiteral("%1 fields are called \"%2\"; name one by its name").arg(matches).arg(name)
        : QStringLiteral("no field is called \"%1\"").arg(name);
    return std::nullopt;
}

} // namespace

NamedLimits parseNamedLimits(const QByteArray &content, const QString &fileName,
                             const QString &section, const std::vector<NamedField> &fields)
{
    NamedLimits table;
    table.fields.resize(fields.size());
    forEachLimitLine(content, section, [&](int number, const QString &line) {
        QString problem;
        const auto eq = line.indexOf(QLatin1Char('='));
        std::optional<std::size_t> field;
        std::optional<FieldLimits> limits;
        if (eq < 0)
            problem = QStringLiteral("expected FIELD = red low, yellow low, yellow high, red high");
        else if ((field = fieldNamed(line.left(eq).trimmed(), fields, problem)))
            limits = parseLimitBounds(line.mid(eq + 1), problem);
        if (field && limits)
            table.fields[*field] = limits;
        else
            table.problems << QStringLiteral("%1 [%2] line %3: %4 (skipped)")
                                  .arg(fileName, section)
                                  .arg(number)
                                  .arg(problem);
    });
    return table;
}

NamedLimits loadNamedLimits(const QString &path, const QString &section,
                            const std::vector<NamedField> &fields)
{
    QString problem;
    const QByteArray content = limitsFileContent(path, problem);
    // Parsed even after a failed read: the content is then empty, and the table still gets its
    // slot for each field.
    NamedLimits table = parseNamedLimits(content, QFileInfo(path).fileName(), section, fields);
    if (!problem.isEmpty())
        table.problems << problem;
    return table;
}
