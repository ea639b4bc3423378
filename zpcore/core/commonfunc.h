#ifndef ZPCORE_COMMONFUNC_H
#define ZPCORE_COMMONFUNC_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace ZPCore {

// Static helpers: paths of the running program, byte and time conversions,
// the settings stores' record-name scrambler.
class ZPCORE_EXPORT CommonFunc
{
public:
    static QString currentExeFileName();
    static QString currentPath();
    static QString getSystemFolder();
    static QString getWindowsFolder();

    // Four bytes in memory order (little-endian); the caller passes at least four.
    static int bytesToInt(QByteArray bytes);
    static QByteArray intToBytes(int value);
    static QString bytesToFormatedString(QByteArray bytes, const int &base);

    // Reseeds the thread's generator, then draws from low to high inclusive.
    static int randomNumber(int low, int high);

    // 100 ns ticks since 0001-01-01 UTC; 0 means no date.
    static QDateTime fromBinaryDatetime(quint64 ticks);
    static quint64 toBinaryDatetime(QDateTime dateTime);

    static QString uint2Ip(const uint &value);
    static QString getFileNameFormUrl(QString &url);
    static bool checkSoftWareVersion(const QString &first, const QString &second);

    // Scrambles a settings name into its record name (Base64). One way, and
    // the name's last character takes no part: "abcd" and "abce" scramble
    // alike. An empty key gives the text back unchanged.
    static QString encryptString(const QString &text, const QString &key);
};

} // namespace ZPCore

#endif // ZPCORE_COMMONFUNC_H
