#include "widestring.h"

QString ZPPlatform::fromWide(const wchar_t *text, int length)
{
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        const auto u = char32_t(text[i]);
        if (QChar::requiresSurrogates(u)) {
            result.append(QChar(QChar::highSurrogate(u)));
            result.append(QChar(QChar::lowSurrogate(u)));
        } else {
            result.append(QChar(char16_t(u)));
        }
    }
    return result;
}
