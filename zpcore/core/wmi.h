#ifndef ZPCORE_WMI_H
#define ZPCORE_WMI_H

#include <zpcore/zpcore_global.h>
#include <zpcore/platform/wbem.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

namespace ZPCore {

class WmiObject;

// A client of one WMI namespace: runs WQL queries and calls methods of WMI
// classes and objects. It belongs to the thread that connects it, which it
// enters into a single-threaded COM apartment until it is destroyed; the
// result sets it hands out are destroyed before it.
class ZPCORE_EXPORT Wmi : public QObject
{
    Q_OBJECT

public:
    explicit Wmi(QObject *parent = nullptr);
    ~Wmi() override;

    // With the current user's credentials. Fails on a thread whose COM runs
    // in the multi-threaded mode.
    bool connect(const QString &nameSpace);
    // A new result set the caller owns; null when not connected or refused.
    WmiObject *query(const QString &wql);
    // Calls a method of the object at the path (for a static method the
    // class's own path). errorCode receives the status of the last WMI call
    // made, returnValue the method's "ReturnValue" (invalid when it gives none).
    bool execute(const QString &className, const QString &objectPath, const QString &methodName, uint &errorCode,
                 const QVariantMap &inputParameters, QVariant &returnValue);
    // The same for an object at hand, found by its "__CLASS" and "__RELPATH".
    bool execute(IWbemClassObject *object, const QString &methodName, uint &errorCode,
                 const QVariantMap &inputParameters, QVariant &returnValue);

    // "0x" and the code in upper-case hexadecimal; 9 reads "0x00000011".
    static QString formatErrorCode(const uint &code);

private:
    bool execute(const QString &methodName, uint &errorCode, const QVariantMap &inputParameters,
                 QVariant &returnValue, const QString &className, const QString &objectPath,
                 IWbemClassObject *object);
    void closeConnection();

    IWbemServices *m_services = nullptr;
};

} // namespace ZPCore

#endif // ZPCORE_WMI_H
