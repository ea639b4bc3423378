#ifndef ZPMODEL_INTEGER64_H
#define ZPMODEL_INTEGER64_H

#include <zpcore/model/base.h>

namespace ZPModel {

// A 64-bit integer value; received, never sent.
class ZPCORE_EXPORT Integer64 : public Base
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit Integer64(const qint64 &value = 0, QObject *parent = nullptr);
    ~Integer64() override;

    qint64 value() const;
    void setValue(qint64 value);

    // Reads a ___int64 record into a new object.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    qint64 m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_INTEGER64_H
