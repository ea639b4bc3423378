#ifndef ZPCORE_JSON_H
#define ZPCORE_JSON_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace ZPCore {

// Lenient JSON reader and compact writer over QVariant trees.
class ZPCORE_EXPORT Json
{
public:
    // The first value of the text, or an invalid QVariant when the text ends
    // before that value is complete or nests objects and arrays more than
    // 1024 levels deep.
    static QVariant parse(QString text);
    static QString stringify(QVariant value);
};

} // namespace ZPCore

#endif // ZPCORE_JSON_H
