#include "archiveschema.h"

namespace ArchiveSchema {
namespace {

// A field's value out of the frame's JSON object, as its column's type. A value of another
// JSON type than the column's (a definition's expression worked out wrongly beforehand)
// reads as NULL, never as an error that would fail every query of the view.
QString columnExpression(Dialect d, const SatelliteColumn &c)
{
    const QString name = QString::fromLatin1(c.column);
    if (d == Dialect::Sqlite) {
        const QString value = QStringLiteral("json_extract(f.field_values, '$.%1')").arg(name);
        if (c.kind != ColumnKind::Real)
            return value;
        return QStringLiteral("CASE WHEN json_type(f.field_values, '$.%1') IN ('integer', 'real') "
                              "THEN CAST(%2 AS REAL) END")
            .arg(name, value);
    }
    const QString json = QStringLiteral("(f.field_values -> '%1')").arg(name);
    const QString text = QStringLiteral("(f.field_values ->> '%1')").arg(name);
    const auto number = [&](const char *type) {
        return QStringLiteral("CASE WHEN jsonb_typeof(%1) = 'number' THEN %2::numeric%3 END")
            .arg(json, text, QString::fromLatin1(type));
    };
    switch (c.kind) {
    case ColumnKind::Integer:
        return number("::bigint");
    case ColumnKind::Real:
        return number("::double precision");
    case ColumnKind::Unsigned:
    case ColumnKind::Number:
        return number("");
    case ColumnKind::Boolean:
        return QStringLiteral("CASE WHEN jsonb_typeof(%1) = 'boolean' THEN %1::boolean END")
            .arg(json);
    case ColumnKind::Text:
        break;
    }
    return text;
}

} // namespace

QString definitionView(Dialect d, const DefinitionRecord &record)
{
    QStringList columns {
        QStringLiteral("f.id AS frame_id"), QStringLiteral("f.first_rx_at AS rx_at"),
        QStringLiteral("f.first_rx_time AS rx_time"), QStringLiteral("f.first_source AS source")};
    // Both databases bound a view's columns (SQLite 2,000, PostgreSQL 1,664): a definition of
    // more fields has the first of them in its view, the rest in field_values alone.
    for (std::size_t i = 0; i < record.columns.size() && i < MostViewColumns; ++i) {
        const SatelliteColumn &c = record.columns[i];
        // Quoted: a field may be named as an SQL keyword ("order", "user").
        columns << QStringLiteral("%1 AS \"%2\"")
                       .arg(columnExpression(d, c), QString::fromLatin1(c.column));
    }
    return QStringLiteral("CREATE VIEW \"%1\" AS SELECT %2 FROM satellite_frames f "
                          "WHERE f.definition_id = %3")
        .arg(QString::fromLatin1(record.viewName), columns.join(QStringLiteral(", ")))
        .arg(record.id.value_or(0));
}

} // namespace ArchiveSchema
