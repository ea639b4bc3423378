/*
 * Reads the objects of a WMI query into Qt maps and writes changed values back. Everything goes
 * through objects(), which drains the enumerator into m_objects; reader() turns those into maps,
 * and scalar() and single() are narrow calls of reader(). update() changes an object and stores it
 * through the borrowed services.
 */
#include "wmiobject.h"

#include "convertor.h"
#include "logger.h"
#include "wmi_p.h"

namespace ZPCore {

using WmiPrivate::Variant;

WmiObject::WmiObject(IEnumWbemClassObject *enumerator, IWbemServices *services, QObject *parent)
    : QObject(parent)
    , m_enumerator(enumerator)
    , m_services(services)
{
}

WmiObject::~WmiObject()
{
    // Releases the fetched objects and the enumerator; m_services is left alone because the client
    // holds that reference.
    for (IWbemClassObject *object : qAsConst(m_objects))
        object->Release();
    if (m_enumerator)
        m_enumerator->Release();
}

QList<IWbemClassObject *> WmiObject::objects()
{
    if (m_objects.isEmpty() && m_enumerator) {
        for (;;) {
            IWbemClassObject *object = nullptr;
            ULONG returned = 0;
            const HRESULT status = m_enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
            // The end of the set is a success code with returned at 0, so FAILED alone would not
            // stop the loop. An error midway also ends it and keeps the objects read so far.
            if (FAILED(status) || returned == 0 || !object)
                break;
            m_objects.append(object);
        }
    }
    return m_objects;
}

QList<QVariantMap> WmiObject::reader(const bool &firstObjectOnly, const bool &firstPropertyOnly)
{
    LOG_INFO() << "before Iwbem foreach";
    QList<QVariantMap> maps;
    const QList<IWbemClassObject *> all = objects();
    for (IWbemClassObject *object : all) {
        SAFEARRAY *names = nullptr;
        if (FAILED(object->GetNames(nullptr, WBEM_FLAG_ALWAYS, nullptr, &names)) || !names)
            return maps;
        LONG lower = 0;
        // With upper at -1 and lower at 0 the loop does not run if the bounds cannot be read. Both
        // bounds are inclusive.
        LONG upper = -1;
        SafeArrayGetLBound(names, 1, &lower);
        SafeArrayGetUBound(names, 1, &upper);
        QVariantMap map;
        for (LONG i = lower; i <= upper; ++i) {
            BSTR name = nullptr;
            if (FAILED(SafeArrayGetElement(names, &i, &name)))
                continue;
            Variant value;
            const HRESULT status = object->Get(name, 0, &value.value, nullptr, nullptr);
            // A property that cannot be read keeps its key with an invalid value.
            // SafeArrayGetElement returned a copy of the name, which is freed below before the
            // loop may end.
            map.insert(QString::fromWCharArray(name, int(SysStringLen(name))),
                       SUCCEEDED(status) ? Convertor::VARIANTToQVariant(value.value, "QVariant") : QVariant());
            SysFreeString(name);
            if (firstPropertyOnly)
                break;
        }
        SafeArrayDestroy(names);
        maps.append(map);
        if (firstObjectOnly || firstPropertyOnly)
            break;
    }
    LOG_INFO() << "after Iwbem foreach";
    return maps;
}

QVariant WmiObject::scalar()
{
    // QVariantMap sorts by key, so first() is WMI's first property only because reader() stops
    // after one.
    const QList<QVariantMap> maps = reader(true, true);
    if (maps.isEmpty() || maps.first().isEmpty())
        return QVariant();
    return maps.first().first();
}

QVariantMap WmiObject::single()
{
    const QList<QVariantMap> maps = reader(true, false);
    return maps.isEmpty() ? QVariantMap() : maps.first();
}

bool WmiObject::update(const QVariantMap &values, IWbemClassObject *object)
{
    if (!object)
        object = objects().value(0);
    if (!object || !m_services)
        return false;
    HRESULT status = S_OK;
    // Unknown names are skipped, but another refusal ends the update before PutInstance. Values
    // put earlier then remain on the object in memory.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (!WmiPrivate::putValue(object, entry.key(), entry.value(), status))
            return false;
    }
    // WBEM_FLAG_UPDATE_ONLY makes this fail for an instance that does not exist instead of
    // creating it.
    return SUCCEEDED(m_services->PutInstance(object, WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr));
}

} // namespace ZPCore
