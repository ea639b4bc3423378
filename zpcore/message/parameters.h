#ifndef ZPMODEL_PARAMETERS_H
#define ZPMODEL_PARAMETERS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>

namespace ZPModel {

class Base;

// The ordered parameters of a message and their serialized records. Every
// value is a child of the Parameters and dies with it.
class ZPCORE_EXPORT Parameters : public QObject
{
    Q_OBJECT

public:
    explicit Parameters(QObject *parent = nullptr);
    ~Parameters() override;

    // Takes the value over, stores it under the next index and, when the value
    // has a wire form, appends its record (length, then bytes). Null is ignored.
    void append(Base *value);

    QByteArray bytes() const;

    Base *at(int index) const { return m_values.value(index, nullptr); }

private:
    friend class Message;
    // Turns the texts kept since the last call into records.
    void serializeTexts() const;
    // Appends the records to a frame, each byte replaced by the table's byte
    // at its value; the kept texts' records are made in place there.
    void writeRecords(QByteArray &frame, const unsigned char *table) const;
    // The records' size when every kept text is ASCII.
    int recordsSizeHint() const;

    QMap<int, Base *> m_values;
    int m_nextIndex = 0;
    // The records made so far, then the texts appended since, each kept as
    // it was appended (a shared copy) until its record is asked for: a text
    // can run to megabytes, and a reply's texts are never sent.
    mutable QByteArray m_bytes;
    mutable QVector<QString> m_texts;
};

} // namespace ZPModel

#endif // ZPMODEL_PARAMETERS_H
