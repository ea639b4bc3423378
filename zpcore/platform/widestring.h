#ifndef ZPCORE_PLATFORM_WIDESTRING_H
#define ZPCORE_PLATFORM_WIDESTRING_H

// The wide strings that the platform's calls take, as Qt strings.

#include "wintypes.h"

#include <QtCore/QString>

#include <cwchar>

namespace ZPPlatform {

// The text of wide characters, each one kept: QString::fromWCharArray drops
// a leading U+FEFF as a byte-order mark, where a name may begin with it.
ZPPLATFORM_EXPORT QString fromWide(const wchar_t *text, int length);

// The same up to the terminating NUL; a null pointer gives a null string.
inline QString fromWide(LPCWSTR text)
{
    return text ? fromWide(text, int(std::wcslen(text))) : QString();
}

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_WIDESTRING_H
