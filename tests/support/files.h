#ifndef ZPCORE_TESTS_FILES_H
#define ZPCORE_TESTS_FILES_H

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file's content with the bytes, after a hole of `hole` bytes
// (sparse on disk).
inline bool writeFile(const QString &path, const QByteArray &bytes, qint64 hole = 0)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(hole) && file.seek(hole)
        && file.write(bytes) == bytes.size();
}

#endif // ZPCORE_TESTS_FILES_H
