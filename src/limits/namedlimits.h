#pragma once

#include "fieldlimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The limits of a satellite known by its definition: its own section of limits.ini,
//
//   [kestrel1]
//   batt_v = 6.5, 7.0, , 8.4, after=3
//
// a line per field named by the definition's NAME, else by a caption only one field has
// (any letter case), else by its place from 0.
struct NamedLimits
{
    std::vector<std::optional<FieldLimits>> fields; // by the fields' order
    QStringList problems; // one text per line that was skipped
    bool isEmpty() const;
};

struct NamedField
{
    QString name;
    QString caption;
};

NamedLimits parseNamedLimits(const QByteArray &content, const QString &fileName,
                             const QString &section, const std::vector<NamedField> &fields);
// Reads the file as loadLimits does; a missing file gives no limits and no problem.
NamedLimits loadNamedLimits(const QString &path, const QString &section,
                            const std::vector<NamedField> &fields);
