#ifndef ZPCORE_FUZZ_HARDWAREROWS_H
#define ZPCORE_FUZZ_HARDWAREROWS_H

// Writes fuzz input as one file of a machine tree and reads a hardware class
// from the tree. Every row must give each property a value of the property's
// own type, or null.

#include <zpcore/platform/hardware_p.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace HardwareRows {

inline QTemporaryDir &tree()
{
    static QTemporaryDir dir;
    return dir;
}

inline void writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = tree().filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
}

inline int typeFor(int cimType)
{
    switch (cimType) {
    case 8:
    case 101:
        return QMetaType::QString;
    case 11:
        return QMetaType::Bool;
    case 21:
        return QMetaType::ULongLong;
    default:
        return QMetaType::UInt;
    }
}

inline void readAndCheck(const QString &className)
{
    for (const ZPPlatform::HardwareClass &cls : ZPPlatform::hardwareClasses()) {
        if (cls.name != className)
            continue;
        for (const QVector<QVariant> &row : ZPPlatform::hardwareInstances(className, tree().path())) {
            if (row.size() != cls.properties.size())
                std::abort();
            for (int i = 0; i < row.size(); ++i) {
                if (row[i].isValid() && row[i].userType() != typeFor(cls.properties[i].cimType))
                    std::abort();
            }
        }
    }
}

} // namespace HardwareRows

#endif // ZPCORE_FUZZ_HARDWAREROWS_H
