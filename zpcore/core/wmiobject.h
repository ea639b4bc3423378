#ifndef ZPCORE_WMIOBJECT_H
#define ZPCORE_WMIOBJECT_H

#include <zpcore/zpcore_global.h>
#include <zpcore/platform/wbem.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

namespace ZPCore {

// The result set of one WMI query: its objects, fetched once on first use,
// as Qt property maps. Used from the thread of the client that made it, and
// destroyed before that client.
class ZPCORE_EXPORT WmiObject : public QObject
{
    Q_OBJECT

public:
    // Takes over the enumerator's reference; the services stay the client's.
    WmiObject(IEnumWbemClassObject *enumerator, IWbemServices *services, QObject *parent = nullptr);
    ~WmiObject() override;

    // Waits for every object without a time limit. The pointers stay owned
    // by the result set.
    QList<IWbemClassObject *> objects();
    // Every property, system ones ("__CLASS"...) included, of every object;
    // the first property is the first name WMI lists.
    QList<QVariantMap> reader(const bool &firstObjectOnly, const bool &firstPropertyOnly);
    QVariant scalar();
    QVariantMap single();
    // Puts the values on the object (the first of the result set when none is
    // given) and stores it; values it does not take are left out.
    bool update(const QVariantMap &values, IWbemClassObject *object = nullptr);

private:
    IEnumWbemClassObject *m_enumerator;
    IWbemServices *m_services;
    QList<IWbemClassObject *> m_objects;
};

} // namespace ZPCore

#endif // ZPCORE_WMIOBJECT_H
