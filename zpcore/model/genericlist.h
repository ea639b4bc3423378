#ifndef ZPMODEL_GENERICLIST_H
#define ZPMODEL_GENERICLIST_H

#include <zpcore/model/generic.h>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

namespace ZPModel {

// A list of generic records.
class ZPCORE_EXPORT GenericList : public Base
{
    Q_OBJECT
    Q_PROPERTY(QList<Generic*> value READ value WRITE setValue)

public:
    Q_INVOKABLE explicit GenericList(QObject *parent = nullptr);
    ~GenericList() override;

    // Setting the list neither reparents nor deletes the records it points to.
    QList<Generic *> value() const;
    void setValue(QList<Generic *> value);

    // Takes the record over as a child and appends it.
    Q_INVOKABLE void addGeneric(Generic *generic);

    // Reads a ___genericlist record into a new tree owned by the list.
    static Base *toParameter(const google::protobuf::Message *message, QObject *parent);

private:
    QList<Generic *> m_value;
};

} // namespace ZPModel

#endif // ZPMODEL_GENERICLIST_H
