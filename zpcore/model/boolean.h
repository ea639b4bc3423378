#ifndef ZPMODEL_BOOLEAN_H
#define ZPMODEL_BOOLEAN_H

#include <zpcore/model/base.h>

namespace ZPModel {

// A boolean parameter.
class ZPCORE_EXPORT Boolean : public Base
{
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit Boolean(const bool &value = false, QObject *parent = nullptr);
    ~Boolean() override;

    bool value() const;
    void setValue(bool value);

    // Reads a ___bool record into a new object.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    bool m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_BOOLEAN_H
