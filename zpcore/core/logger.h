#ifndef ZPCORE_LOGGER_H
#define ZPCORE_LOGGER_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QDebug>
#include <QtCore/QString>

#include <optional>

class Logger;

// Receives every record written through the process-wide logger.
class ZPCORE_EXPORT AbstractAppender
{
public:
    virtual ~AbstractAppender();

    // Called with the logger's lock held, in the writing thread.
    virtual void append(int level, const char *file, int line, const char *function,
                        const QString &message) = 0;
};

// The process-wide logger. The library writes to it; the host program decides
// where records go by registering appenders.
class ZPCORE_EXPORT Logger
{
public:
    enum LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

    Logger();
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    static QString levelToString(LogLevel level);

    // The logger does not take ownership of the appender.
    void registerAppender(AbstractAppender *appender);
    void removeAppender(AbstractAppender *appender);

    void write(LogLevel level, const char *file, int line, const char *function,
               const QString &message);

    // Whether any appender is registered: the stream macros format nothing otherwise.
    bool hasAppenders() const;

private:
    struct Private;
    Private *d;
};

ZPCORE_EXPORT Logger *loggerInstance();

namespace ZPCore {

// Collects one streamed record and hands it to the logger when the statement ends.
class ZPCORE_EXPORT LogStream
{
public:
    LogStream(Logger::LogLevel level, const char *file, int line, const char *function);
    ~LogStream();
    LogStream(const LogStream &) = delete;
    LogStream &operator=(const LogStream &) = delete;

    QDebug &stream() { return *m_debug; }

private:
    Logger::LogLevel m_level;
    const char *m_file;
    int m_line;
    const char *m_function;
    QString m_buffer;
    std::optional<QDebug> m_debug;
};

} // namespace ZPCore

// Like qCDebug: the record is built only when some appender will receive it.
#define ZPCORE_LOG_STREAM(level) \
    for (bool zpcoreLogEnabled = loggerInstance()->hasAppenders(); zpcoreLogEnabled; zpcoreLogEnabled = false) \
        ZPCore::LogStream(level, __FILE__, __LINE__, Q_FUNC_INFO).stream()

#define LOG_TRACE() ZPCORE_LOG_STREAM(Logger::Trace)
#define LOG_DEBUG() ZPCORE_LOG_STREAM(Logger::Debug)
#define LOG_INFO() ZPCORE_LOG_STREAM(Logger::Info)
#define LOG_WARNING() ZPCORE_LOG_STREAM(Logger::Warning)
#define LOG_ERROR() ZPCORE_LOG_STREAM(Logger::Error)
#define LOG_FATAL() ZPCORE_LOG_STREAM(Logger::Fatal)

#endif // ZPCORE_LOGGER_H
