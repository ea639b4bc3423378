#ifndef ZPMODEL_WIRETEXT_P_H
#define ZPMODEL_WIRETEXT_P_H

#include <QtCore/QString>

#include <string>

namespace ZPModel {

// A received text is UTF-8 and ends at its first zero byte.
QString textFromWire(const char *bytes, int size);

inline QString textFromWire(const std::string &bytes)
{
    return textFromWire(bytes.data(), int(bytes.size()));
}

} // namespace ZPModel

#endif // ZPMODEL_WIRETEXT_P_H
