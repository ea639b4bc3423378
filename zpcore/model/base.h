#ifndef ZPMODEL_BASE_H
#define ZPMODEL_BASE_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

namespace ZPModel {

// Common base of the model classes: every message parameter and every entity
// read from the message server is one.
class ZPCORE_EXPORT Base : public QObject
{
    Q_OBJECT

public:
    explicit Base(QObject *parent = nullptr);
    ~Base() override;

    // The object's wire record, chosen by class; null for classes that have none.
    // The caller owns the record.
    google::protobuf::Message *toMessage();

    // A deep copy of the object's declared properties, a child of parent when
    // parent is not null. Null for classes the meta-object cannot create
    // without arguments.
    Base *clone(QObject *parent);
};

} // namespace ZPModel

Q_DECLARE_METATYPE(QList<ZPModel::Base *>)

#endif // ZPMODEL_BASE_H
