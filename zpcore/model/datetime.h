#ifndef ZPMODEL_DATETIME_H
#define ZPMODEL_DATETIME_H

#include <zpcore/model/base.h>

#include <QtCore/QDateTime>

namespace ZPModel {

// A date and time; on the wire, 100 ns ticks since 0001-01-01 UTC.
class ZPCORE_EXPORT DateTime : public Base
{
    Q_OBJECT
    Q_PROPERTY(QDateTime value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit DateTime(const QDateTime &value, QObject *parent = nullptr);
    ~DateTime() override;

    QDateTime value() const;
    void setValue(QDateTime value);

    // Reads a ___int64 record into a new object.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    QDateTime m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_DATETIME_H
