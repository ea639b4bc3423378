#ifndef ZPMODEL_WIRETEXT_P_H
#define ZPMODEL_WIRETEXT_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>
#include <string>

namespace ZPModel {

// A received text is UTF-8 and ends at its first zero byte.
inline QString textFromWire(const std::string &bytes)
{
    const void *zero = std::memchr(bytes.data(), 0, bytes.size());
    const int size = zero ? int(static_cast<const char *>(zero) - bytes.data()) : int(bytes.size());
    return QString::fromUtf8(bytes.data(), size);
}

} // namespace ZPModel

#endif // ZPMODEL_WIRETEXT_P_H
