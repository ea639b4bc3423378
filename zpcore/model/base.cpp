#include "base.h"
#include "app.h"
#include "appcategory.h"
#include "generic.h"
#include "software.h"
#include "softwarecategory.h"
#include "pbmessage.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QSequentialIterable>

namespace ZPModel {

namespace {

const char modelNamespace[] = "ZPModel::";

// The list properties are declared with the short element names; make those
// names known as aliases of the qualified list types.
void registerListMetaTypes()
{
    qRegisterMetaType<QList<App *>>("QList<App*>");
    qRegisterMetaType<QList<Generic *>>("QList<Generic*>");
    qRegisterMetaType<QList<Base *>>("QList<Base*>");
    qRegisterMetaType<QList<AppCategory *>>("QList<AppCategory*>");
    qRegisterMetaType<QList<Software *>>("QList<Software*>");
    qRegisterMetaType<QList<SoftwareCategory *>>("QList<SoftwareCategory*>");
}

QByteArray shortClassName(const QObject *object)
{
    QByteArray name = object->metaObject()->className();
    if (name.startsWith(modelNamespace))
        name.remove(0, int(sizeof modelNamespace) - 1);
    return name;
}

bool isObjectPointer(int typeId)
{
    return QMetaType::typeFlags(typeId) & QMetaType::PointerToQObject;
}

// Hands an element's copy to the container's adder ("addApp" for an App),
// declared for a Base pointer or for the element's own pointer type.
bool addToContainer(Base *container, Base *element)
{
    const QByteArray name = shortClassName(element);
    const QMetaObject *meta = container->metaObject();
    int index = meta->indexOfMethod(QByteArray("add" + name + "(Base*)").constData());
    if (index < 0)
        index = meta->indexOfMethod(QByteArray("add" + name + '(' + name + "*)").constData());
    if (index < 0)
        return false;
    const QMetaMethod adder = meta->method(index);
    return adder.invoke(container, Qt::DirectConnection,
                        QGenericArgument(adder.parameterTypes().at(0).constData(), &element));
}

// Copies a list of model objects: each element is cloned and handed to the
// container's adder, which takes it over. A copy that finds no adder is
// dropped, so the copy's list stays as its constructor left it.
void cloneObjectList(const QVariant &source, Base *copy)
{
    const QSequentialIterable elements = source.value<QSequentialIterable>();
    for (const QVariant &element : elements) {
        auto *original = qobject_cast<Base *>(element.value<QObject *>());
        Base *elementCopy = original ? original->clone(nullptr) : nullptr;
        if (elementCopy && !addToContainer(copy, elementCopy))
            delete elementCopy;
    }
}

bool holdsObjectPointers(const QMetaProperty &property, const QVariant &value)
{
    if (!QByteArray(property.typeName()).startsWith("QList<") || !value.canConvert<QVariantList>())
        return false;
    const QSequentialIterable elements = value.value<QSequentialIterable>();
    return elements.size() > 0 && isObjectPointer(elements.at(0).userType());
}

} // namespace

Base::Base(QObject *parent)
    : QObject(parent)
{
}

Base::~Base() = default;

google::protobuf::Message *Base::toMessage()
{
    const QByteArray className = metaObject()->className();
    if (className == "ZPModel::Integer") {
        auto *record = new ___int32;
        record->set_value(property("value").toInt());
        return record;
    }
    if (className == "ZPModel::String") {
        auto *record = new ___string;
        const QByteArray text = property("value").toString().toUtf8();
        record->set_value(text.constData(), size_t(text.size()));
        return record;
    }
    if (className == "ZPModel::Boolean") {
        auto *record = new ___bool;
        record->set_value(property("value").toBool());
        return record;
    }
    if (className == "ZPModel::Generic")
        return new ___generic;
    if (className == "ZPModel::GenericList")
        return new ___genericlist;
    return nullptr;
}

Base *Base::clone(QObject *parent)
{
    registerListMetaTypes();

    const QMetaObject *meta = metaObject();
    auto *copy = qobject_cast<Base *>(meta->newInstance());
    if (!copy)
        return nullptr;

    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A list type the meta-type system does not know cannot be read.
        if (property.userType() == QMetaType::UnknownType)
            continue;
        const QVariant value = property.read(this);
        if (holdsObjectPointers(property, value))
            cloneObjectList(value, copy);
        else
            property.write(copy, value);
    }

    if (parent)
        copy->setParent(parent);
    return copy;
}

} // namespace ZPModel
