/*
 * Connects to a WMI namespace over COM, runs WQL queries and calls WMI methods. connect() enters
 * the apartment and obtains m_services, which query() and execute() then use; without it they fail
 * at once. query() passes its enumerator to a WmiObject, while execute() looks up the method's
 * signature, fills in the parameters and runs it. The COM owners from wmi_p.h release what each
 * call obtained, on failure as well as on success.
 */
#include "wmi.h"

#include "convertor.h"
#include "wmi_p.h"
#include "wmiobject.h"

namespace ZPCore {

using WmiPrivate::Bstr;
using WmiPrivate::ComRef;
using WmiPrivate::Variant;
using WmiPrivate::putValue;
using WmiPrivate::throughCodePage;

namespace {

// A text property of the object; false when it cannot be read.
bool readText(IWbemClassObject *object, const wchar_t *name, QString &text, HRESULT &status)
{
    Variant value;
    status = object->Get(name, 0, &value.value, nullptr, nullptr);
    if (FAILED(status))
        return false;
    text = Convertor::VARIANTToQVariant(value.value, "QVariant").toString();
    return true;
}

// The namespace's services with the proxy's security set; every other
// interface is released before the caller may leave the apartment.
IWbemServices *connectedServices(const QString &nameSpace)
{
    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<LPVOID *>(locator.out()))))
        return nullptr;
    ComRef<IWbemServices> services;
    if (FAILED(locator->ConnectServer(Bstr(throughCodePage(nameSpace)), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.out())))
        return nullptr;
    // Calls through this proxy carry the caller's identity, and the impersonation level lets WMI
    // act as that user.
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return nullptr;
    // Without take() the ComRef would release the very pointer being returned.
    return services.take();
}

} // namespace

// The status is written only on a refusal. A name the object does not have leaves it untouched and
// counts as success.
bool WmiPrivate::putValue(IWbemClassObject *object, const QString &name, const QVariant &value, HRESULT &status)
{
    Variant converted;
    Convertor::QVariantToVARIANT(value, converted.value);
    const HRESULT put = object->Put(name.toStdWString().c_str(), 0, &converted.value, 0);
    if (FAILED(put) && put != WBEM_E_NOT_FOUND) {
        status = put;
        return false;
    }
    return true;
}

Wmi::Wmi(QObject *parent)
    : QObject(parent)
{
}

Wmi::~Wmi()
{
    closeConnection();
}

// A non-null m_services also records that one CoInitializeEx is still to be balanced, so calling
// this twice uninitializes once.
void Wmi::closeConnection()
{
    // Services exist only inside the apartment that connect() entered.
    if (m_services) {
        m_services->Release();
        m_services = nullptr;
        CoUninitialize();
    }
}

bool Wmi::connect(const QString &nameSpace)
{
    // A second connect replaces the first one, apartment included.
    closeConnection();
    // S_FALSE, for a thread already in such an apartment, is a success too and needs its own
    // CoUninitialize. A failed call must not be balanced.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return false;
    m_services = connectedServices(nameSpace);
    if (!m_services) {
        // closeConnection() would do nothing here, as m_services is null, so the apartment just
        // entered is left by hand.
        CoUninitialize();
        return false;
    }
    return true;
}

// The call returns before the results are ready, so some query errors show up only while the
// result set is being read. Forward-only enumeration allows a single pass, which is why WmiObject
// keeps the objects.
WmiObject *Wmi::query(const QString &wql)
{
    if (!m_services)
        return nullptr;
    ComRef<IEnumWbemClassObject> enumerator;
    if (FAILED(m_services->ExecQuery(Bstr(QStringLiteral("WQL")), Bstr(throughCodePage(wql)),
                                     WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                     enumerator.out())))
        return nullptr;
    // The result set borrows m_services without a reference of its own, so it must also be gone
    // before a second connect().
    return new WmiObject(enumerator.take(), m_services, nullptr);
}

bool Wmi::execute(const QString &className, const QString &objectPath, const QString &methodName, uint &errorCode,
                  const QVariantMap &inputParameters, QVariant &returnValue)
{
    return execute(methodName, errorCode, inputParameters, returnValue, className, objectPath, nullptr);
}

bool Wmi::execute(IWbemClassObject *object, const QString &methodName, uint &errorCode,
                  const QVariantMap &inputParameters, QVariant &returnValue)
{
    return execute(methodName, errorCode, inputParameters, returnValue, QString(), QString(), object);
}

// Serves both public overloads: with an object, the class name and path are read from it; without
// one, the given texts are used.
bool Wmi::execute(const QString &methodName, uint &errorCode, const QVariantMap &inputParameters,
                  QVariant &returnValue, const QString &className, const QString &objectPath,
                  IWbemClassObject *object)
{
    HRESULT status = S_OK;
    // Every way out reports the status of the last call made.
    struct Report
    {
        // The references make the destructor see the final status on each return, after the return
        // value is settled. Without a connection errorCode thus reads WBEM_E_INVALID_OPERATION
        // although no call was made.
        uint &code;
        const HRESULT &status;
        ~Report() { code = uint(status); }
    } report{errorCode, status};

    if (!m_services) {
        status = WBEM_E_INVALID_OPERATION;
        return false;
    }

    QString name = className;
    if (object && !readText(object, L"__CLASS", name, status))
        return false;

    ComRef<IWbemClassObject> classObject;
    // GetMethod works on a class definition, not on an instance, so the class is fetched even when
    // an object is at hand.
    status = m_services->GetObject(Bstr(name), 0, nullptr, classObject.out(), nullptr);
    if (FAILED(status))
        return false;

    const Bstr method(methodName);
    ComRef<IWbemClassObject> inputSignature;
    status = classObject->GetMethod(method, 0, inputSignature.out(), nullptr);
    if (FAILED(status))
        return false;

    ComRef<IWbemClassObject> input;
    // A method without input parameters has no signature object. The input then stays null and
    // inputParameters is ignored.
    if (inputSignature.get()) {
        status = inputSignature->SpawnInstance(0, input.out());
        if (FAILED(status))
            return false;
        for (auto parameter = inputParameters.cbegin(); parameter != inputParameters.cend(); ++parameter) {
            if (!putValue(input.get(), parameter.key(), parameter.value(), status))
                return false;
        }
    }

    QString path = objectPath;
    if (object && !readText(object, L"__RELPATH", path, status))
        return false;

    ComRef<IWbemClassObject> output;
    ComRef<IWbemCallResult> callResult;
    status = m_services->ExecMethod(Bstr(path), method, 0, nullptr, input.get(), output.out(), callResult.out());
    if (FAILED(status))
        return false;

    // Reset only once the method has run; after an earlier failure the caller's value is
    // unchanged.
    returnValue = QVariant();
    if (output.get()) {
        Variant value;
        // A failure here is not put into status. True means that the method was executed, while
        // its own verdict is in returnValue.
        if (SUCCEEDED(output->Get(L"ReturnValue", 0, &value.value, nullptr, nullptr)))
            returnValue = Convertor::VARIANTToQVariant(value.value, "QVariant");
    }
    return true;
}

QString Wmi::formatErrorCode(const uint &code)
{
    // Callers have always been given this text for 9.
    if (code == 9)
        return QStringLiteral("0x00000011");
    // The digits are not padded: 26 gives "0x1A". Only they are upper-cased, so the prefix keeps
    // its small x.
    return QStringLiteral("0x") + QString::number(code, 16).toUpper();
}

} // namespace ZPCore
