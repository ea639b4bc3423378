#ifndef ZPMODEL_INTEGER_H
#define ZPMODEL_INTEGER_H

#include <zpcore/model/base.h>

namespace ZPModel {

// A 32-bit integer parameter.
class ZPCORE_EXPORT Integer : public Base
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit Integer(const int &value = 0, QObject *parent = nullptr);
    ~Integer() override;

    int value() const;
    void setValue(int value);

    // Reads a ___int32 record into a new object.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    int m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_INTEGER_H
