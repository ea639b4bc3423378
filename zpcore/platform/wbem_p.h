#ifndef ZPCORE_PLATFORM_WBEM_P_H
#define ZPCORE_PLATFORM_WBEM_P_H

// What the pieces of WMI share: the classes' definitions, the values
// (wbemvalue), the objects and enumerators (wbemobject), the classes of
// ROOT\CIMV2 and their providers (wbemclass, wbemprocess, wbemenvironment).

#include "com_p.h"
#include "wbem.h"
#include "widestring.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <functional>
#include <memory>

namespace ZPPlatform {
namespace Wbem {

// RPC_S_SERVER_UNAVAILABLE as an HRESULT: another computer is never reachable here.
constexpr HRESULT serverUnavailable = static_cast<HRESULT>(0x800706BAL);
constexpr HRESULT invalidObject = static_cast<HRESULT>(0x8004100FL);
constexpr LONG flavorOriginSystem = 0x40;

using Row = QVector<QVariant>;

struct PropertyDef
{
    QString name;
    CIMTYPE type;
};

struct ClassDef;
using ClassDefPtr = std::shared_ptr<const ClassDef>;

struct MethodDef
{
    QString name;
    bool isStatic;
    ClassDefPtr in; // null for a method without input parameters
    ClassDefPtr out;
};

struct ClassDef
{
    QString name;
    QStringList derivation; // superclass first
    QStringList keys;
    QVector<PropertyDef> properties;
    QVector<MethodDef> methods;

    std::function<QVector<Row>()> instances;
    // Stores an instance; a class without it is read-only.
    std::function<HRESULT(const Row &, LONG)> store;
    // Runs a method on an instance (null for a static method); fills the output row.
    std::function<HRESULT(const MethodDef &, const Row *, const Row &, Row *)> invoke;

    int indexOf(const QString &property) const
    {
        for (int i = 0; i < properties.size(); ++i) {
            if (properties.at(i).name.compare(property, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    const MethodDef *method(const QString &methodName) const
    {
        for (const MethodDef &candidate : methods) {
            if (candidate.name.compare(methodName, Qt::CaseInsensitive) == 0)
                return &candidate;
        }
        return nullptr;
    }
};

// ---- Names, strings, values ------------------------------------------------

QString fromBstr(const OLECHAR *text);
BSTR toBstr(const QString &text);
QString serverName();

extern const QString namespaceName;

// "ROOT\CIMV2", "\\.\root\cimv2", "//server/root/cimv2" name this machine's namespace.
HRESULT checkNamespace(QString resource);

bool isStringType(CIMTYPE base);
bool isIntegerType(CIMTYPE base);
QVariant canonical(const QVariant &value, CIMTYPE type);
void toVariant(const QVariant &value, CIMTYPE type, VARIANT *variant);

// The value a Put stores: null for VT_NULL or VT_EMPTY, else the value fitted to the type.
HRESULT fromVariant(const VARIANT *variant, CIMTYPE type, QVariant *value);

// ---- System properties -----------------------------------------------------

extern const PropertyDef systemProperties[];

int systemIndexOf(const QString &name);

// How an object came to be: what its system properties show.
struct Origin
{
    bool isClass = false;
    bool stored = false;      // from the namespace, not spawned
    bool projected = false;   // a query's chosen properties only
    int propertyCount = 0;
};

QVariant systemValue(int which, const ClassDef &definition, const Row &values, const Origin &origin);

// ---- Objects ---------------------------------------------------------------

class ClassObject final : public ComObject<IWbemClassObject>
{
public:
    // shown: the properties a query chose, all when empty.
    ClassObject(ClassDefPtr definition, bool isClass, Row values, bool stored, QVector<bool> shown = {});

    static ClassObject *from(IWbemClassObject *object) { return dynamic_cast<ClassObject *>(object); }
    const ClassDefPtr &definition() const { return m_definition; }
    const Row &values() const { return m_values; }
    bool isClass() const { return m_origin.isClass; }
    bool isProjected() const { return m_origin.projected; }

    HRESULT Get(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE *pType, LONG *plFlavor) override;
    HRESULT Put(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE Type) override;
    HRESULT GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT *, SAFEARRAY **pNames) override;
    HRESULT GetMethod(LPCWSTR wszName, LONG, IWbemClassObject **ppInSignature,
                      IWbemClassObject **ppOutSignature) override;
    HRESULT SpawnInstance(LONG, IWbemClassObject **ppNewInstance) override;

protected:
    const IID &interfaceId() const override { return IID_IWbemClassObject; }

private:
    int visibleIndexOf(const QString &name) const;

    ClassDefPtr m_definition;
    Row m_values;
    QVector<bool> m_shown;
    Origin m_origin;
};

// A call made synchronously: the result object, when asked for, only repeats the status.
HRESULT finish(HRESULT status, IWbemCallResult **ppCallResult);

class Enumerator final : public ComObject<IEnumWbemClassObject>
{
public:
    Enumerator(ClassDefPtr definition, QVector<Row> rows, QVector<bool> shown)
        : m_definition(std::move(definition)), m_rows(std::move(rows)), m_shown(std::move(shown))
    {
    }

    HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject **apObjects, ULONG *puReturned) override;

protected:
    const IID &interfaceId() const override { return IID_IEnumWbemClassObject; }

private:
    ClassDefPtr m_definition;
    QVector<Row> m_rows;
    QVector<bool> m_shown;
    int m_next = 0;
};

// ---- Classes of ROOT\CIMV2 -------------------------------------------------

ClassDefPtr parameters(QVector<PropertyDef> properties);
QString currentUserName();
QStringList derivationOf(const QString &className);
ClassDefPtr findClass(const QString &name);

// Win32_Process: this machine's processes; Create starts a real one.
namespace Process {
ClassDefPtr definition();
} // namespace Process

// Win32_Environment: the simulated machine's variables, kept below the
// platform root.
namespace Environment {
ClassDefPtr definition();
} // namespace Environment

} // namespace Wbem
} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_WBEM_P_H
