// A second process on the same platform root: reads one property of the
// objects a query gives, or stores a variable of the current user.
//   wmihelper query <WQL> <property>   prints one value a line
//   wmihelper put <name> <value>       exit code 0 when stored

#include <zpcore/platform/wbem.h>

#include <QtCore/QSysInfo>
#include <QtCore/QTextStream>

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace {

// Connects to the ROOT\CIMV2 namespace through COM and carries out one command there. main()
// enters COM, gets the services from a locator and hands them to query() or put(), whose result
// becomes the exit code; the interfaces are released before COM is left. Strings go in as BSTRs
// made by bstr(), and whoever asked for one frees it, directly or by clearing the VARIANT that
// holds it.
BSTR bstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    return SysAllocStringLen(wide.c_str(), UINT(wide.size()));
}

int query(IWbemServices *services, const QString &wql, const QString &property)
{
    BSTR language = bstr(QStringLiteral("WQL"));
    BSTR text = bstr(wql);
    IEnumWbemClassObject *enumerator = nullptr;
    // The enumerator is handed out at once and read a single time from front to back, which is all
    // the loop below needs.
    HRESULT status = services->ExecQuery(language, text, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                         nullptr, &enumerator);
    SysFreeString(language);
    SysFreeString(text);
    if (FAILED(status))
        return 2;
    QTextStream out(stdout);
    const std::wstring name = property.toStdWString();
    IWbemClassObject *object = nullptr;
    ULONG returned = 0;
    // Objects are fetched one at a time; past the last one the call gives another status and no
    // object, which ends the loop.
    while (enumerator->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR && returned == 1) {
        VARIANT value;
        // Only string values are printed. A null or a number gives no line at all, so there can be
        // fewer lines than objects.
        if (SUCCEEDED(object->Get(name.c_str(), 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR)
            out << QString::fromWCharArray(value.bstrVal, int(SysStringLen(value.bstrVal))) << '\n';
        VariantClear(&value);
        object->Release();
    }
    enumerator->Release();
    return 0;
}

int put(IWbemServices *services, const QString &name, const QString &value)
{
    // A new instance comes from its class: the definition is fetched, spawns an empty instance and
    // is released, then the instance is filled and stored.
    BSTR path = bstr(QStringLiteral("Win32_Environment"));
    IWbemClassObject *definition = nullptr;
    HRESULT status = services->GetObject(path, 0, nullptr, &definition, nullptr);
    SysFreeString(path);
    if (FAILED(status))
        return 2;
    IWbemClassObject *instance = nullptr;
    status = definition->SpawnInstance(0, &instance);
    definition->Release();
    if (FAILED(status))
        return 2;
    const struct passwd *account = ::getpwuid(::geteuid());
    const QString user = QSysInfo::machineHostName().toUpper() + QLatin1Char('\\') + QString::fromLocal8Bit(account->pw_name);
    const QPair<const wchar_t *, QString> values[] = {
        {L"Name", name}, {L"UserName", user}, {L"VariableValue", value}};
    for (const auto &entry : values) {
        VARIANT variant;
        VariantInit(&variant);
        variant.vt = VT_BSTR;
        // The variant owns this string, and VariantClear() frees it with the variant, so it needs
        // no SysFreeString() of its own.
        variant.bstrVal = bstr(entry.second);
        instance->Put(entry.first, 0, &variant, 0);
        VariantClear(&variant);
    }
    // With this flag a variable that exists is overwritten and a new one is created; both count as
    // stored.
    status = services->PutInstance(instance, WBEM_FLAG_CREATE_OR_UPDATE, nullptr, nullptr);
    instance->Release();
    return SUCCEEDED(status) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    IWbemLocator *locator = nullptr;
    IWbemServices *services = nullptr;
    // Stays 3 unless the connection succeeds, so 3 means that no command was run.
    int result = 3;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<LPVOID *>(&locator)))) {
        BSTR resource = bstr(QStringLiteral("ROOT\\CIMV2"));
        if (SUCCEEDED(locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
            const QString command = QString::fromLocal8Bit(argv[1]);
            const QString first = QString::fromLocal8Bit(argv[2]);
            const QString second = QString::fromLocal8Bit(argv[3]);
            result = command == QLatin1String("query") ? query(services, first, second)
                                                        : put(services, first, second);
            services->Release();
        }
        SysFreeString(resource);
        locator->Release();
    }
    // Comes last, since interfaces must not be used once the thread has left COM.
    CoUninitialize();
    return result;
}
