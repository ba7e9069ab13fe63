#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class Satellite;

// What SQL type a satellite's field reads as in the archive's view of it. A definition says
// the type of what it reads; a value instance's type is worked out from its expression, and
// where that cannot be known it is Number (any number, exact) or, failing that, Text.
enum class ColumnKind { Integer, Unsigned, Real, Boolean, Text, Number };

// A field of a satellite as the archive names it: a column of the definition's view.
struct SatelliteColumn
{
    QString name; // the field's name in the definition
    // Lower-case letters, digits and '_', never more than MostColumnBytes, unique within
    // the view: safe to write into SQL as it is, on either database.
    QByteArray column;
    QString caption;
    std::optional<QString> unit; // none where the definition gives none
    QString group;
    ColumnKind kind = ColumnKind::Text;
};

inline constexpr int MostColumnBytes = 48;

// The columns of a satellite's fields, in the fields' order.
std::vector<SatelliteColumn> satelliteColumns(const Satellite &satellite);
// A text as a name SQL takes unquoted on both databases: lower-case ASCII letters, digits
// and '_', starting with a letter, at most most bytes; "f" when nothing is left of it.
QByteArray sqlName(const QString &text, int most);
// What the archive's definition_fields.value_type says of a kind.
const char *kindName(ColumnKind kind);
