/*
 * Turns wide characters that each hold a whole code point into UTF-16, first counting the units
 * needed, then filling them in; U+1F600 takes two.
 */
#include "widestring.h"

QString ZPPlatform::fromWide(const wchar_t *text, int length)
{
    int units = length;
    for (int i = 0; i < length; ++i)
        units += QChar::requiresSurrogates(char32_t(text[i])) ? 1 : 0;
    QString result(units, Qt::Uninitialized);
    QChar *out = result.data();
    for (int i = 0; i < length; ++i) {
        const auto u = char32_t(text[i]);
        if (QChar::requiresSurrogates(u)) {
            *out++ = QChar(QChar::highSurrogate(u));
            *out++ = QChar(QChar::lowSurrogate(u));
        } else {
            *out++ = QChar(char16_t(u));
        }
    }
    return result;
}
