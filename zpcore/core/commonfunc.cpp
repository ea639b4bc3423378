/*
 * Converts paths, bytes, times, versions and names between the forms callers need, in static
 * functions that keep no data of their own. The Windows path calls share readPathBuffer, which
 * turns a failure into a null string. The two time functions rest on the same pair of tick
 * constants, so they must change together. randomNumber works on the thread's qrand generator and
 * so affects other users of it.
 */
#include "commonfunc.h"

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/module.h>

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtCore/QtEndian>

#include <cstring>

namespace ZPCore {

namespace {

// 719162 days of 864000000000 ticks each, from 0001-01-01 to 1970-01-01.
const qint64 unixEpochTicks = 621355968000000000LL;
const qint64 ticksPerMillisecond = 10000;

// Calls a Windows folder function with a zero-filled buffer of MAX_PATH units.
template <typename Call>
QString readPathBuffer(Call call)
{
    WCHAR buffer[MAX_PATH];
    std::memset(buffer, 0, sizeof buffer);
    const UINT length = call(buffer, MAX_PATH);
    // The calls return the length without the terminating zero, 0 on failure, or the size needed
    // when the buffer is too small, so a path that needs 301 units gives a null string.
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QString::fromWCharArray(buffer, int(length));
}

} // namespace

QString CommonFunc::currentExeFileName()
{
    return readPathBuffer([](LPWSTR buffer, UINT size) {
        // For a cut path this returns the buffer size, 260, which readPathBuffer would reject;
        // wcslen gives 259, which passes.
        const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
        // A path cut to fit still names the program, as the system gives it.
        return length == size ? UINT(std::wcslen(buffer)) : UINT(length);
    });
}

QString CommonFunc::currentPath()
{
    return QFileInfo(currentExeFileName()).absolutePath();
}

QString CommonFunc::getSystemFolder()
{
    return readPathBuffer(GetSystemDirectoryW);
}

QString CommonFunc::getWindowsFolder()
{
    return readPathBuffer(GetWindowsDirectoryW);
}

int CommonFunc::bytesToInt(QByteArray bytes)
{
    if (bytes.size() < 4)
        return 0;
    return qFromLittleEndian<qint32>(bytes.constData());
}

QByteArray CommonFunc::intToBytes(int value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

QString CommonFunc::bytesToFormatedString(QByteArray bytes, const int &base)
{
    QString text;
    for (const char byte : qAsConst(bytes)) {
        // Goes through uchar because a plain char may be signed: the bytes 1 and 255 in base 16
        // give "1,ff".
        text += QString::number(uchar(byte), base);
        text += QLatin1Char(',');
    }
    text.chop(1);
    return text;
}

int CommonFunc::randomNumber(int low, int high)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QTime now = QTime::currentTime();
    // Summed as unsigned: a draw near the largest int must not overflow.
    qsrand(uint(now.second() * 1000 + now.msec()) + uint(qrand()));
    // An empty range would divide by zero.
    if (high < low)
        return low;
    // The span is taken in 64 bits, since high - low + 1 can exceed an int. For 5 to 7 it is 3,
    // and a remainder of 0 to 2 gives 5 to 7.
    return int(low + qint64(qrand()) % (qint64(high) - low + 1));
    QT_WARNING_POP
}

QDateTime CommonFunc::fromBinaryDatetime(quint64 ticks)
{
    if (ticks == 0)
        return QDateTime();
    // Ticks below a full millisecond are dropped: 15000 ticks after the epoch give 1 ms.
    const quint64 milliseconds = (ticks - quint64(unixEpochTicks)) / quint64(ticksPerMillisecond);
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds));
}

quint64 CommonFunc::toBinaryDatetime(QDateTime dateTime)
{
    if (!dateTime.isValid())
        return 0;
    // Signed arithmetic keeps dates before 1970 right: -1 ms gives 621355967999990000.
    return quint64(dateTime.toMSecsSinceEpoch() * ticksPerMillisecond + unixEpochTicks);
}

QString CommonFunc::uint2Ip(const uint &value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 255)
        .arg((value >> 8) & 255)
        .arg(value & 255);
}

QString CommonFunc::getFileNameFormUrl(QString &url)
{
    // One backslash anywhere makes it the only separator, so "a\b/c.txt" gives "b/c.txt". A text
    // without separators comes back whole, one that ends in the separator gives an empty name.
    const QChar separator = url.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    return url.split(separator).last();
}

bool CommonFunc::checkSoftWareVersion(const QString &first, const QString &second)
{
    const QStringList firstParts = first.split(QLatin1Char('.'));
    const QStringList secondParts = second.split(QLatin1Char('.'));
    if (firstParts.size() != 4 || secondParts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const int a = firstParts.at(i).toInt();
        const int b = secondParts.at(i).toInt();
        if (a != b)
            return a < b;
    }
    return false;
}

QString CommonFunc::encryptString(const QString &text, const QString &key)
{
    if (key.isEmpty())
        return text;
    const QByteArray textBytes = text.toUtf8();
    // The terminating zero counts as the key's last byte.
    const QByteArray keyBytes = key.toUtf8();
    const int keyLength = keyBytes.size();
    // UTF-16 units, never more than the UTF-8 bytes.
    const int count = text.size() - 1;
    QByteArray scrambled(qMax(count, 0), Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const int k = i % keyLength;
        // Each byte is mixed with two neighbouring key bytes. With key "AB" the masks alternate
        // 0x03 and 0x42, so "abcd" becomes 62 20 60, in Base64 "YiBg". Any change here alters the
        // record names under which settings are already stored.
        scrambled[i] = char(textBytes.at(i) ^ keyBytes.at(k) ^ keyBytes.constData()[k + 1]);
    }
    return QString::fromLatin1(scrambled.toBase64());
}

} // namespace ZPCore
