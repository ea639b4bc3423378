// libFuzzer target: any text through decryptString as the cipher text, under
// a pass phrase taken from the input's first line. Whatever the length of the
// decoded bytes, nothing past them is read and the text is never longer than
// the bytes; and the text reads the Base64 as Qt's decoder does: the same
// cipher bytes written out cleanly by Qt give the same result.

#include <zpcore/core/commonfunc.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const int newline = input.indexOf('\n');
    const QString passPhrase = QString::fromUtf8(input.left(qMax(newline, 0)));
    const QString cipherText = QString::fromLatin1(input.mid(newline + 1));

    const QString plain = ZPCore::CommonFunc::decryptString(passPhrase, cipherText);
    const QByteArray cipherBytes = QByteArray::fromBase64(cipherText.toLatin1());
    if (plain.size() > cipherBytes.size())
        std::abort();
    if (!cipherText.isEmpty()
        && ZPCore::CommonFunc::decryptString(passPhrase, QString::fromLatin1(cipherBytes.toBase64())) != plain)
        std::abort();
    return 0;
}
