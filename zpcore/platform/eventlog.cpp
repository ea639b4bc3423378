/*
 * Appends application events as tab-separated UTF-8 lines to one log below the platform root. A
 * source is registered first and lives in a handle table; reporting looks its handle up, builds
 * the whole record in memory and appends it under an exclusive file lock. Failures return null or
 * FALSE with the last error set.
 */
#include "eventlog.h"
#include "handletable_p.h"
#include "platformroot.h"
#include "savefile.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Not changed once it is in the table, so threads read it without a lock.
struct EventSource
{
    QString name;
};

// Registered sources.
ZPPlatform::HandleTable<const EventSource> openSources;

// One line a record: tabs and line breaks inside a field are written as
// escapes so that a record never spans lines.
QString escaped(QString text)
{
    // Backslashes are doubled first: done last, the "\t" written for a tab would itself become
    // "\\t" and read back as a backslash and a t.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

const char *typeName(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    case EVENTLOG_INFORMATION_TYPE: return "Information";
    case EVENTLOG_SUCCESS: return "Success";
    default: return "Other";
    }
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName)
{
    // Only the local log exists, so a named server is refused; null and an empty name both mean
    // this machine.
    if (serverName && *serverName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto source = std::make_shared<EventSource>();
    source->name = sourceName ? QString::fromWCharArray(sourceName) : QString();
    return const_cast<EventSource *>(openSources.add(std::move(source)));
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings,
                  DWORD dataSize, LPCWSTR *strings, LPVOID rawData)
{
    // The shared pointer keeps the source alive to the end of the call, even if another thread
    // deregisters the handle meanwhile.
    const std::shared_ptr<const EventSource> source = openSources.find(eventLog);
    if (eventLog && !source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null handle gets here without a source and counts as a bad parameter, while an unknown
    // non-null one was a bad handle above.
    if (!source || (numStrings && !strings) || (dataSize && !rawData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QStringList texts;
    for (WORD i = 0; i < numStrings; ++i)
        texts << escaped(QString::fromWCharArray(strings[i]));
    QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char('\t')
        + escaped(source->name) + QLatin1Char('\t') + QLatin1String(typeName(type)) + QLatin1Char('\t')
        + QString::number(eventId) + QLatin1Char('\t') + QString::number(category) + QLatin1Char('\t')
        + texts.join(QLatin1Char(' '));
    // Raw data is an optional seventh field in hexadecimal: the bytes 01 AB become "01ab".
    if (dataSize)
        line += QLatin1Char('\t') + QString::fromLatin1(
            QByteArray(static_cast<const char *>(rawData), int(dataSize)).toHex());
    const QByteArray record = line.toUtf8() + '\n';

    // Below the platform root: no link is followed and only a regular file is written.
    const QByteArray path = ZPPlatform::platformRootBytes() + "/EventLog/Application.log";
    const ZPPlatform::Descriptor file(ZPPlatform::openFileBelowRoot(path, O_WRONLY | O_APPEND | O_CREAT));
    if (file.fd() < 0) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return FALSE;
    }
    // Under the lock, readers and other writers never see half a record, and
    // a record that cannot be written whole (a full disk) is taken back.
    ::flock(file.fd(), LOCK_EX);
    struct stat info;
    const bool written = ::fstat(file.fd(), &info) == 0
        && ZPPlatform::appendWhole(file.fd(), info.st_size, record, true);
    // Saved before unlocking, since flock may overwrite errno.
    const int error = errno;
    ::flock(file.fd(), LOCK_UN);
    if (!written) {
        SetLastError(ZPPlatform::errorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog)
{
    if (!openSources.take(eventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
