/*
 * Keeps the simulated machine's local time as a signed number of milliseconds, stored as decimal
 * text in a file. Reading adds that number to this machine's clock; setting works out the number
 * that makes the wanted time true now and replaces the file. Nothing is cached, so a new offset
 * counts from the next read on.
 */
#include "clock.h"
#include "platformroot.h"
#include "savefile.h"
#include "security.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <cerrno>

namespace {

QString offsetFile()
{
    return ZPPlatform::platformRoot() + QStringLiteral("/System/clock");
}

qint64 offsetMs()
{
    // A file that cannot be opened, or text that is not a number, gives 0, so the simulated clock
    // then equals the real one.
    QFile file(offsetFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

void GetLocalTime(LPSYSTEMTIME time)
{
    if (!time)
        return;
    const QDateTime now = QDateTime::currentDateTime().addMSecs(offsetMs());
    const QDate date = now.date();
    const QTime clock = now.time();
    time->wYear = WORD(date.year());
    time->wMonth = WORD(date.month());
    // Qt numbers Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6; 7 % 7 = 0 moves Sunday.
    time->wDayOfWeek = WORD(date.dayOfWeek() % 7);
    time->wDay = WORD(date.day());
    time->wHour = WORD(clock.hour());
    time->wMinute = WORD(clock.minute());
    time->wSecond = WORD(clock.second());
    time->wMilliseconds = WORD(clock.msec());
}

BOOL SetLocalTime(const SYSTEMTIME *time)
{
    if (!time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ZPPlatform::privilegeHeld(SE_SYSTEMTIME_NAME)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    const QDate date(time->wYear, time->wMonth, time->wDay);
    const QTime clock(time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
    // Windows keeps times from 1601 to 30827.
    if (!date.isValid() || !clock.isValid() || time->wYear < 1601 || time->wYear > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Asking for 12:05 at 12:00 on the same day stores 300000. wDayOfWeek plays no part.
    const qint64 offset = QDateTime::currentDateTime().msecsTo(QDateTime(date, clock));
    if (!ZPPlatform::replaceFileBelowRoot(QFile::encodeName(offsetFile()), QByteArray::number(offset))) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
