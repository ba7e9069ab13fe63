#pragma once

#include <QString>

// Names of logs and stations are bytes, and a database's text column takes only UTF-8.
// A byte kept from a name that is not UTF-8 (a lone surrogate, see pathFromNative) is
// stored as "\xHH"; a backslash is doubled only where it could be read as the start of such
// an escape. Every name stays readable, two different names never store alike, and the
// stored text gives the exact bytes back.
QString storedName(const QString &name);
QString nameFromStored(const QString &stored);
