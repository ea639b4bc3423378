#ifndef ZPMODEL_WIRETEXT_P_H
#define ZPMODEL_WIRETEXT_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>
#include <string>

namespace ZPModel {

// Texts travel as UTF-8; a received text ends at its first zero byte.
inline QString textFromWire(const std::string &bytes)
{
    const void *zero = std::memchr(bytes.data(), 0, bytes.size());
    const int size = zero ? int(static_cast<const char *>(zero) - bytes.data()) : int(bytes.size());
    return QString::fromUtf8(bytes.data(), size);
}

inline std::string textToWire(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace ZPModel

#endif // ZPMODEL_WIRETEXT_P_H
