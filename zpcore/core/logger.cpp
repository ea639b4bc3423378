/*
 * Passes each log record to the registered appenders in the thread that writes it, one record at a
 * time under a single lock. A LogStream gathers the streamed items of one statement and calls the
 * logger from its destructor. A separate atomic count mirrors the list's size, so that asking
 * whether anyone listens takes no lock.
 */
#include "logger.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

AbstractAppender::~AbstractAppender() = default;

struct Logger::Private
{
    QMutex mutex{QMutex::Recursive};
    QList<AbstractAppender *> appenders;
    QAtomicInt appenderCount;
};

Logger::Logger()
    : d(new Private)
{
}

Logger::~Logger()
{
    delete d;
}

QString Logger::levelToString(LogLevel level)
{
    switch (level) {
    case Trace: return QStringLiteral("Trace");
    case Debug: return QStringLiteral("Debug");
    case Info: return QStringLiteral("Info");
    case Warning: return QStringLiteral("Warning");
    case Error: return QStringLiteral("Error");
    case Fatal: return QStringLiteral("Fatal");
    }
    return QString();
}

void Logger::registerAppender(AbstractAppender *appender)
{
    QMutexLocker locker(&d->mutex);
    // Null and an appender already registered are ignored, so no record reaches one twice.
    if (appender && !d->appenders.contains(appender)) {
        d->appenders.append(appender);
        d->appenderCount.storeRelease(d->appenders.size());
    }
}

void Logger::removeAppender(AbstractAppender *appender)
{
    QMutexLocker locker(&d->mutex);
    d->appenders.removeAll(appender);
    d->appenderCount.storeRelease(d->appenders.size());
}

bool Logger::hasAppenders() const
{
    return d->appenderCount.loadAcquire() > 0;
}

void Logger::write(LogLevel level, const char *file, int line, const char *function,
                   const QString &message)
{
    // Recursive, so that an appender may itself log.
    QMutexLocker locker(&d->mutex);
    // Walks a copy, since an appender may register or remove appenders from inside append; such a
    // change takes effect with the next record.
    const QList<AbstractAppender *> appenders = d->appenders;
    for (AbstractAppender *appender : appenders)
        appender->append(level, file, line, function, message);
}

Logger *loggerInstance()
{
    // Made on first use, and by one thread alone even when several ask at once.
    static Logger instance;
    return &instance;
}

namespace ZPCore {

LogStream::LogStream(Logger::LogLevel level, const char *file, int line, const char *function)
    : m_level(level)
    , m_file(file)
    , m_line(line)
    , m_function(function)
{
    m_debug.emplace(&m_buffer);
}

LogStream::~LogStream()
{
    // Ends the QDebug first, so that nothing still writes to the buffer when it is trimmed and
    // passed on.
    m_debug.reset();
    // QDebug separates items with a space, which leaves one behind the last.
    if (m_buffer.endsWith(QLatin1Char(' ')))
        m_buffer.chop(1);
    loggerInstance()->write(m_level, m_file, m_line, m_function, m_buffer);
}

} // namespace ZPCore
