/*
 * Registers itself with the logger on construction and removes itself on destruction; in between,
 * each append() adds to a list that tests read directly or as plain messages.
 */
#ifndef ZPCORE_TESTS_LOGCAPTURE_H
#define ZPCORE_TESTS_LOGCAPTURE_H

#include <zpcore/core/logger.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Collects the records written through the process-wide logger while it lives.
class LogCapture : public AbstractAppender
{
public:
    struct Record
    {
        int level;
        QString function;
        QString message;
    };

    LogCapture() { loggerInstance()->registerAppender(this); }
    ~LogCapture() override { loggerInstance()->removeAppender(this); }

    void append(int level, const char *, int, const char *function, const QString &message) override
    {
        // The source file and line are dropped; a null function name becomes an empty string.
        records.append({level, QString::fromUtf8(function), message});
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const Record &record : records)
            texts.append(record.message);
        return texts;
    }

    QList<Record> records;
};

#endif // ZPCORE_TESTS_LOGCAPTURE_H
