#ifndef ZPCORE_PLATFORM_WIDESTRING_P_H
#define ZPCORE_PLATFORM_WIDESTRING_P_H

// The wide strings that the platform's calls take, as Qt strings.

#include "wintypes.h"

#include <QtCore/QString>

namespace ZPPlatform {

// A null pointer gives a null string.
inline QString fromWide(LPCWSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_WIDESTRING_P_H
