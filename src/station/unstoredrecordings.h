#pragma once

#include "archivelocation.h"

#include <QString>
#include <QStringList>

// Recordings whose frames may not all be in the archive: a mark beside each, NAME.unstored,
// made before storing begins and taken away once every frame is stored. A run that ends by
// a kill, or while the database is away, leaves its mark, and the next run into the same
// archive for the same station imports the recording. Importing is by what was received,
// so frames that did get stored are not stored twice.
// A satellite's recording names the definition its frames are read with (its content hash),
// so that only a run with the same definition takes it up; Corvex's names none.
bool markUnstored(const QString &recording, const ArchiveLocation &archive, const QString &station,
                  QString &error, const QByteArray &definitionHash = {});
void clearUnstoredMark(const QString &recording);
// The marked recordings of folder for this archive, station and definition, oldest first.
QStringList unstoredRecordings(const QString &folder, const ArchiveLocation &archive,
                               const QString &station, const QByteArray &definitionHash = {});
