#pragma once

#include <QByteArrayView>
#include <QString>

// Corvex's own beacon as the shipped definition (data/corvex.ksy) describes it, byte for
// byte. A definition file that holds exactly these bytes is Corvex's layout, which the
// compiled-in decoder reads faster and into every one of Corvex's own outputs; a test holds
// the two equal field by field. Any other file, an edited copy included, is read as written.
QByteArrayView builtInCorvexDefinition();

// Whether the file at path is the shipped definition of Corvex's beacon. Only a regular file
// is read: a pipe or a device named here could wait forever.
bool isBuiltInCorvex(const QString &path);
