/*
 * Tests a COM and WMI layer on Linux: apartments, strings, variants, arrays, WQL queries, object
 * paths, class objects, methods and stored environment variables. Set-up empties the variable
 * store and writes four known variables, on which many expected counts rest. Before a test row a
 * new services connection is opened, and after it the connection is released and the layer's
 * counters of live objects and allocations must be back at zero. Small owning wrappers and
 * converters turn COM values into Qt ones for comparison. The tests share the stored variables,
 * and some leave more behind, so their order matters.
 */
#include <zpcore/platform/platformroot.h>
#include <zpcore/platform/wbem.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../support/files.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// The length is passed along with the characters, so a zero inside the text does not cut it short.
// The caller owns the result and must free it or hand it to an owner such as a VARIANT or an
// array.
BSTR bstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    return SysAllocStringLen(wide.c_str(), UINT(wide.size()));
}

// Reads as many characters as the BSTR's own length says, zeros included. A null BSTR has length 0
// and comes out as text without characters. The BSTR stays with the caller.
QString text(BSTR value)
{
    return QString::fromWCharArray(value, int(SysStringLen(value)));
}

// A BSTR for the length of one call.
class Text
{
public:
    // A null QString becomes a null BSTR, while an empty one becomes a real BSTR of length 0. The
    // rows named "null" and "empty" depend on this difference.
    explicit Text(const QString &value) : m_value(value.isNull() ? nullptr : bstr(value)) {}
    // SysFreeString accepts null, so a Text made from a null QString needs no check here.
    ~Text() { SysFreeString(m_value); }
    // A copy would hold the same BSTR and free it a second time.
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // Lends the pointer for a call. It is valid only while this Text lives, and the callee must
    // not free it.
    operator BSTR() const { return m_value; }

private:
    BSTR m_value;
};

// Releases an interface at the end of a scope.
template <typename T>
class Ref
{
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    // For passing to an output parameter. Whatever was held is released first, so the same Ref can
    // take a second result without losing a reference, and a call that writes nothing leaves it
    // null.
    T **out()
    {
        reset();
        return &m_pointer;
    }
    // Does not check for null, so the call that filled the Ref has to be checked first.
    T *operator->() const { return m_pointer; }
    // Lends the pointer without adding a reference. A holder that keeps it longer must call AddRef
    // itself, as variants() does for its VT_UNKNOWN value.
    T *get() const { return m_pointer; }
    void reset()
    {
        if (m_pointer)
            m_pointer->Release();
        // Set to null so that the destructor does not release the same reference again after an
        // explicit reset.
        m_pointer = nullptr;
    }

private:
    T *m_pointer = nullptr;
};

// The test's reading of a VARIANT: the types WMI hands out.
QVariant valueOf(const VARIANT &variant)
{
    // Reads without taking ownership: the caller still has to clear the VARIANT. The Qt type of
    // the result follows the VARIANT type, so a comparison can notice a wrong type as well as a
    // wrong value.
    switch (variant.vt) {
    // NULL becomes an invalid QVariant, which isValid() tells apart from an empty string.
    case VT_NULL:
        return QVariant();
    case VT_BSTR:
        return text(variant.bstrVal);
    case VT_I2:
        return int(variant.iVal);
    case VT_I4:
        return int(variant.lVal);
    case VT_UI1:
        return uint(variant.bVal);
    // Only VARIANT_TRUE, which is -1, counts as true. A boolean wrongly stored as 1 would read as
    // false.
    case VT_BOOL:
        return variant.boolVal == VARIANT_TRUE;
    case VT_R8:
        return variant.dblVal;
    case VT_ARRAY | VT_BSTR: {
        QStringList list;
        LONG low = 0;
        // Starting at 0 and -1 makes the loop run zero times if the bounds cannot be read. An
        // empty array reports the same pair and gives an empty list.
        LONG high = -1;
        SafeArrayGetLBound(variant.parray, 1, &low);
        SafeArrayGetUBound(variant.parray, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            BSTR element = nullptr;
            // The element comes out as a copy that belongs to this loop, so it is freed once its
            // text is taken. Without that, cleanup() would count it as a live allocation.
            SafeArrayGetElement(variant.parray, &i, &element);
            list.append(text(element));
            SysFreeString(element);
        }
        return list;
    }
    // An unexpected type becomes visible text instead of a failure here. VT_EMPTY, for instance,
    // gives "<vt 0>", which then shows up in the message of the comparison that fails.
    default:
        return QStringLiteral("<vt %1>").arg(variant.vt);
    }
}

// Reads one property through Get and converts it with the overload above. A failed read gives the
// text "<failed>", which is a valid QVariant and so cannot be mistaken for NULL. In that case vt
// is left as the caller set it.
QVariant valueOf(IWbemClassObject *object, const QString &name, VARTYPE *vt = nullptr, CIMTYPE *type = nullptr)
{
    // Not initialised here, because Get fills it on success. On failure it holds nothing to clear,
    // which is why the early return skips VariantClear.
    VARIANT variant;
    const std::wstring wide = name.toStdWString();
    if (FAILED(object->Get(wide.c_str(), 0, &variant, type, nullptr)))
        return QStringLiteral("<failed>");
    // Taken before VariantClear, which sets the type back to VT_EMPTY.
    if (vt)
        *vt = variant.vt;
    const QVariant value = valueOf(variant);
    VariantClear(&variant);
    return value;
}

// Lists property names in the order GetNames gives them, which the callers compare as it stands.
// The flags choose system names, other names or both.
QStringList names(IWbemClassObject *object, LONG flags = WBEM_FLAG_ALWAYS)
{
    SAFEARRAY *array = nullptr;
    if (FAILED(object->GetNames(nullptr, flags, nullptr, &array)))
        return {QStringLiteral("<failed>")};
    VARIANT variant;
    VariantInit(&variant);
    // Wrapping the array in a VARIANT lets valueOf() read it, and lets one VariantClear destroy
    // the array together with its strings.
    variant.vt = VT_ARRAY | VT_BSTR;
    variant.parray = array;
    const QStringList list = valueOf(variant).toStringList();
    VariantClear(&variant);
    return list;
}

// Puts text, or NULL for a null QString. An empty QString is put as an empty string, so callers
// must choose between the two on purpose, as methods() does for the folder.
HRESULT putString(IWbemClassObject *object, const wchar_t *name, const QString &value)
{
    VARIANT variant;
    VariantInit(&variant);
    if (value.isNull()) {
        variant.vt = VT_NULL;
    } else {
        variant.vt = VT_BSTR;
        variant.bstrVal = bstr(value);
    }
    const HRESULT status = object->Put(name, 0, &variant, 0);
    // The VARIANT still belongs to this function after Put, so its string is freed here whether or
    // not Put succeeded.
    VariantClear(&variant);
    return status;
}

// The order counts twice: GetNames must return the names in it, and systemProperties() uses the
// position of a name to find its expected value in systemValues.
const QStringList systemNames = {
    QStringLiteral("__GENUS"),          QStringLiteral("__CLASS"),      QStringLiteral("__SUPERCLASS"),
    QStringLiteral("__DYNASTY"),        QStringLiteral("__RELPATH"),    QStringLiteral("__PROPERTY_COUNT"),
    QStringLiteral("__DERIVATION"),     QStringLiteral("__SERVER"),     QStringLiteral("__NAMESPACE"),
    QStringLiteral("__PATH")};

// Upper case is the form expected in __SERVER, in __PATH and in front of user names.
QString server()
{
    return QSysInfo::machineHostName().toUpper();
}

QString currentUser()
{
    return server() + QLatin1Char('\\') + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
}

// Tells whether a process exists and has not ended. A zombie, which has ended but has not been
// waited for, counts as not running; otherwise the wait in createProcess() could hang on one.
bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is searched for. The state letter follows two places on: in "42 (sleep) S 1" the
    // parenthesis is at 9 and the S at 11.
    const int close = line.lastIndexOf(')');
    // An empty read, as when the process goes away after the open, gives -1 for the position and
    // counts as not running.
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// count copies of term joined by joint.
QString repeated(const QString &term, const QString &joint, int count)
{
    // The joint goes between terms only: a count of 3 gives three terms and two joints, so a
    // condition built this way has exactly count comparisons.
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms.append(term);
    return terms.join(joint);
}

// The file that PutInstance on Win32_Environment ends up in. The tests with a damaged or very long
// value save, replace and restore it directly.
QString environmentStore()
{
    return ZPPlatform::platformRoot() + QStringLiteral("/Environment/variables.json");
}

// The test's own process id in place of %1.
QString withPid(const QString &text)
{
    // Both places in a query with two markers get the process id, since arg() replaces each
    // occurrence of the same marker. The check avoids the warning arg() prints when there is no
    // marker. A LIKE pattern with a percent sign directly before a 1 would be changed too, so rows
    // must not contain one.
    return text.contains(QLatin1String("%1")) ? text.arg(::getpid()) : text;
}

// Unscoped, so that the steps convert to int and fit the QList<int> column of apartments_data().
enum Step { InitApartment, InitMultiThreaded, Uninitialise, CreateLocator };

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. Keep that order: query() counts four variables and has to come before
// relativePathsRoundTrip(), which adds a fifth and counts five. putInstance() adds more, so it
// comes later still.
class tst_Com : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void apartments_data();
    void apartments();
    void apartmentsPerThread();
    void createInstance_data();
    void createInstance();
    void referenceCounts();

    void strings_data();
    void strings();
    void variants_data();
    void variants();
    void safeArrays();

    void connectServer_data();
    void connectServer();
    void query_data();
    void query();
    void queryLanguage_data();
    void queryLanguage();
    void enumeratorEnd();
    void systemProperties_data();
    void systemProperties();
    void paths_data();
    void paths();
    void relativePathsRoundTrip();
    void types_data();
    void types();
    void hardwareTypes();
    void put_data();
    void put();

    void methods_data();
    void methods();
    void createProcess();
    void createProcessInDirectory();
    void putInstance_data();
    void putInstance();
    void environmentSharedWithOtherProcesses();
    void likeOverLongValue_data();
    void likeOverLongValue();
    void damagedEnvironmentStore_data();
    void damagedEnvironmentStore();

private:
    // Each object appended carries a reference that the caller gives back with release().
    HRESULT execQuery(const QString &wql, QVector<IWbemClassObject *> *objects);
    void release(QVector<IWbemClassObject *> *objects);
    // The in object may be null for a method called without inputs. The out object becomes the
    // caller's.
    HRESULT execMethod(const QString &path, const QString &method, IWbemClassObject *in, IWbemClassObject **out);
    // The flags are those of PutInstance; 0 creates the variable or updates it.
    HRESULT putVariable(const QString &name, const QString &user, const QString &value, LONG flags);
    // Runs the helper program as a separate process and returns its trimmed standard output.
    QString runHelper(const QStringList &arguments, int *exitCode = nullptr);

    // Holds one reference from init() to cleanup(). A test that releases it early must also set it
    // to null, or cleanup() releases it again.
    IWbemServices *m_services = nullptr;
};

void tst_Com::initTestCase()
{
    // Variables left by an earlier run would change the counts and make the CREATE_ONLY writes
    // below fail. This comes before the first connection.
    QDir(ZPPlatform::platformRoot() + QStringLiteral("/Environment")).removeRecursively();
    // Puts the main thread in an apartment for the whole run, with cleanupTestCase() as the
    // counterpart. apartmentsPerThread() relies on exactly this mode.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const QString user = currentUser();
    // The values are picked for the rows of query_data(): one number as text, one word, one path,
    // and one value with a quote. Adding a variable here changes most counts there.
    const QPair<QString, QString> variables[] = {{QStringLiteral("Alpha"), QStringLiteral("1")},
                                                 {QStringLiteral("Beta"), QStringLiteral("two")},
                                                 {QStringLiteral("TEMP"), QStringLiteral("/tmp/x")},
                                                 {QStringLiteral("Quote"), QStringLiteral("it's")}};
    // Qt Test does not call init() around this slot, so the connection that putVariable() needs is
    // opened by hand.
    init();
    // CREATE_ONLY fails on an existing variable, so this also shows that the store started out
    // empty.
    for (const auto &variable : variables)
        QCOMPARE(putVariable(variable.first, user, variable.second, WBEM_FLAG_CREATE_ONLY), WBEM_S_NO_ERROR);
    // Releases the connection, which the next init() would otherwise overwrite, and applies the
    // leak checks to the set-up as well.
    cleanup();
}

void tst_Com::init()
{
    // The locator is released when this function returns, so the services object has to work
    // without it.
    Ref<IWbemLocator> locator;
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID *>(locator.out())),
             S_OK);
    const Text resource(QStringLiteral("ROOT\\CIMV2"));
    QCOMPARE(locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_services),
             WBEM_S_NO_ERROR);
    // The authentication settings clients usually apply to a WMI connection must be accepted, even
    // though the services object lives in this process.
    QCOMPARE(CoSetProxyBlanket(m_services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
             S_OK);
}

void tst_Com::cleanup()
{
    // Null if init() failed or if the test has already released it. The release has to come before
    // the counters are read, as the services object is counted too.
    if (m_services)
        m_services->Release();
    m_services = nullptr;
    // Every path gives back every object, string and array it made.
    QCOMPARE(ZPPlatform::comLiveObjects(), 0L);
    // A failed check leaves its test at once and skips the releases after it, so a count above
    // zero following a failure may be only the result of that failure.
    QCOMPARE(ZPPlatform::comLiveAllocations(), 0L);
}

void tst_Com::cleanupTestCase()
{
    CoUninitialize();
}

// Runs a WQL query and collects the results. The status returned is that of ExecQuery: on failure
// nothing is appended, which is why the failing rows of query_data() expect a count of 0.
HRESULT tst_Com::execQuery(const QString &wql, QVector<IWbemClassObject *> *objects)
{
    const Text language(QStringLiteral("WQL"));
    const Text query(wql);
    Ref<IEnumWbemClassObject> enumerator;
    const HRESULT status = m_services->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                                 nullptr, enumerator.out());
    if (FAILED(status))
        return status;
    IWbemClassObject *object = nullptr;
    ULONG returned = 0;
    // One object is asked for at a time. The end comes as WBEM_S_FALSE, which is a success code,
    // so the loop compares with WBEM_S_NO_ERROR instead of testing SUCCEEDED.
    while (enumerator->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR && returned == 1)
        objects->append(object);
    return status;
}

void tst_Com::release(QVector<IWbemClassObject *> *objects)
{
    for (IWbemClassObject *object : qAsConst(*objects))
        object->Release();
    // Emptied so that the same vector can take the next query, as
    // environmentSharedWithOtherProcesses() does, without releasing an object twice.
    objects->clear();
}

HRESULT tst_Com::execMethod(const QString &path, const QString &method, IWbemClassObject *in, IWbemClassObject **out)
{
    const Text objectPath(path);
    const Text methodName(method);
    // The call result is accepted and dropped at the end of the function. If it were not freed
    // properly, cleanup() would count it.
    Ref<IWbemCallResult> callResult;
    return m_services->ExecMethod(objectPath, methodName, 0, nullptr, in, out, callResult.out());
}

// Follows the path of a WMI client: fetch the class, spawn an empty instance, fill the three
// properties, then store it. A null name or value is put as NULL, which lets putInstance() see how
// PutInstance refuses it.
HRESULT tst_Com::putVariable(const QString &name, const QString &user, const QString &value, LONG flags)
{
    Ref<IWbemClassObject> definition;
    const Text path(QStringLiteral("Win32_Environment"));
    HRESULT status = m_services->GetObject(path, 0, nullptr, definition.out(), nullptr);
    if (FAILED(status))
        return status;
    Ref<IWbemClassObject> instance;
    status = definition->SpawnInstance(0, instance.out());
    if (FAILED(status))
        return status;
    putString(instance.get(), L"Name", name);
    putString(instance.get(), L"UserName", user);
    putString(instance.get(), L"VariableValue", value);
    return m_services->PutInstance(instance.get(), flags, nullptr, nullptr);
}

QString tst_Com::runHelper(const QStringList &arguments, int *exitCode)
{
    QProcess helper;
    helper.start(QStringLiteral(WMI_HELPER), arguments);
    // Also false if the helper could not be started. In both cases exitCode keeps the caller's
    // value, so callers should start it at something other than 0.
    if (!helper.waitForFinished(60000))
        return QStringLiteral("<timed out>");
    if (exitCode)
        *exitCode = helper.exitCode();
    // Trimming removes the newline at the end of the output, so values with white space at their
    // ends cannot be compared this way.
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
}

// ---- Apartments and instances ----------------------------------------------

void tst_Com::apartments_data()
{
    // The two lists run in parallel, with one result for each step. CoUninitialize returns
    // nothing, so its step is expected as S_OK.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<HRESULT>>("results");

    QTest::newRow("single-threaded apartment") << QList<int>{InitApartment} << QList<HRESULT>{S_OK};
    QTest::newRow("multi-threaded") << QList<int>{InitMultiThreaded} << QList<HRESULT>{S_OK};
    // S_FALSE means that the thread was already in this mode. It is a success and adds to the
    // count that CoUninitialize takes down.
    QTest::newRow("same mode twice is counted")
        << QList<int>{InitApartment, InitApartment} << QList<HRESULT>{S_OK, S_FALSE};
    QTest::newRow("multi-threaded thread refuses the apartment")
        << QList<int>{InitMultiThreaded, InitApartment} << QList<HRESULT>{S_OK, RPC_E_CHANGED_MODE};
    QTest::newRow("apartment thread refuses multi-threaded")
        << QList<int>{InitApartment, InitMultiThreaded} << QList<HRESULT>{S_OK, RPC_E_CHANGED_MODE};
    QTest::newRow("balanced uninitialise frees the mode")
        << QList<int>{InitMultiThreaded, Uninitialise, InitApartment} << QList<HRESULT>{S_OK, S_OK, S_OK};
    // The count goes 1, 2, 1; the other mode is then refused because one initialisation is still
    // open. The second uninitialise brings it to 0 and the same request succeeds.
    QTest::newRow("two initialisations need two uninitialisations")
        << QList<int>{InitApartment, InitApartment, Uninitialise, InitMultiThreaded, Uninitialise, InitMultiThreaded}
        << QList<HRESULT>{S_OK, S_FALSE, S_OK, RPC_E_CHANGED_MODE, S_OK, S_OK};
    // One uninitialise is enough after the refusal. If the refused call had been counted, the last
    // step would be refused as well.
    QTest::newRow("refused mode is not counted")
        << QList<int>{InitApartment, InitMultiThreaded, Uninitialise, InitMultiThreaded}
        << QList<HRESULT>{S_OK, RPC_E_CHANGED_MODE, S_OK, S_OK};
    // The main thread is in an apartment at this point, but that does not help the new thread on
    // which the step runs.
    QTest::newRow("locator without COM") << QList<int>{CreateLocator} << QList<HRESULT>{CO_E_NOTINITIALIZED};
    QTest::newRow("locator in an apartment")
        << QList<int>{InitApartment, CreateLocator} << QList<HRESULT>{S_OK, S_OK};
    QTest::newRow("locator in the multi-threaded mode")
        << QList<int>{InitMultiThreaded, CreateLocator} << QList<HRESULT>{S_OK, S_OK};
    QTest::newRow("locator after the last uninitialise")
        << QList<int>{InitApartment, Uninitialise, CreateLocator} << QList<HRESULT>{S_OK, S_OK, CO_E_NOTINITIALIZED};
}

void tst_Com::apartments()
{
    QFETCH(QList<int>, steps);
    QFETCH(QList<HRESULT>, results);

    // A thread of its own: its COM state starts untouched.
    QList<HRESULT> seen;
    // The steps only record their results. The comparison waits until after join(), since QCOMPARE
    // leaves the function it stands in and here that would be the lambda.
    std::thread([&] {
        // Counts the initialisations still to be undone. S_FALSE counts, while RPC_E_CHANGED_MODE
        // does not.
        int open = 0;
        for (int step : steps) {
            HRESULT status = S_OK;
            if (step == InitApartment || step == InitMultiThreaded) {
                status = CoInitializeEx(nullptr, step == InitApartment ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
                if (SUCCEEDED(status))
                    ++open;
            } else if (step == Uninitialise) {
                CoUninitialize();
                --open;
            } else {
                IWbemLocator *locator = nullptr;
                status = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                          reinterpret_cast<LPVOID *>(&locator));
                // A success that delivers no pointer is turned into E_POINTER, so that it cannot
                // pass as S_OK.
                if (locator)
                    locator->Release();
                else if (SUCCEEDED(status))
                    status = E_POINTER;
            }
            seen.append(status);
        }
        // Undoes what the steps left open before the thread ends. The row with two initialisations
        // runs through 1, 2, 1, 1, 0, 1 and so needs one more call here.
        while (open-- > 0)
            CoUninitialize();
    }).join();
    // The thread has been joined, so nothing else touches the list any more. A missing or extra
    // result fails here as well as a wrong one.
    QCOMPARE(seen, results);
}

void tst_Com::apartmentsPerThread()
{
    // The test's thread is an apartment; another thread may still choose freely.
    HRESULT other = E_FAIL;
    // E_FAIL as the start value means that the comparison cannot pass unless the lambda has stored
    // a result.
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    QCOMPARE(other, S_OK);
    // S_FALSE because initTestCase() has already put this thread in the same mode. The call was
    // counted, so the next line undoes it and leaves the count as it was.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    // A refused call adds nothing to the count, so no uninitialise follows it.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

void tst_Com::createInstance_data()
{
    QTest::addColumn<bool>("locatorClass");
    QTest::addColumn<QString>("interface");
    // The context is kept as int for the table and turned back into a DWORD for the call.
    QTest::addColumn<int>("context");
    QTest::addColumn<bool>("aggregate");
    QTest::addColumn<HRESULT>("expected");

    QTest::newRow("locator interface") << true << "locator" << int(CLSCTX_INPROC_SERVER) << false << S_OK;
    QTest::newRow("IUnknown") << true << "unknown" << int(CLSCTX_INPROC_SERVER) << false << S_OK;
    // CLSCTX_ALL includes the in-process context, so a class that is offered only in process is
    // still found. With CLSCTX_LOCAL_SERVER alone, further down, it is not.
    QTest::newRow("any context") << true << "locator" << int(CLSCTX_ALL) << false << S_OK;
    // The class exists but does not offer the interface, which must give E_NOINTERFACE and not the
    // status for an unknown class.
    QTest::newRow("another interface") << true << "services" << int(CLSCTX_INPROC_SERVER) << false << E_NOINTERFACE;
    QTest::newRow("another class") << false << "locator" << int(CLSCTX_INPROC_SERVER) << false << REGDB_E_CLASSNOTREG;
    QTest::newRow("out-of-process only") << true << "locator" << int(CLSCTX_LOCAL_SERVER) << false
                                         << REGDB_E_CLASSNOTREG;
    QTest::newRow("aggregation") << true << "locator" << int(CLSCTX_INPROC_SERVER) << true << CLASS_E_NOAGGREGATION;
}

void tst_Com::createInstance()
{
    QFETCH(bool, locatorClass);
    QFETCH(QString, interface);
    QFETCH(int, context);
    QFETCH(bool, aggregate);
    QFETCH(HRESULT, expected);

    const IID &iid = interface == QLatin1String("locator") ? IID_IWbemLocator
        : interface == QLatin1String("unknown")            ? IID_IUnknown
                                                           : IID_IWbemServices;
    // IID_IUnknown serves here as a GUID that is no registered class.
    const CLSID &clsid = locatorClass ? CLSID_WbemLocator : IID_IUnknown;
    Ref<IUnknown> outer;
    // Aggregation is asked for by passing an outer object, which has to be a real one. In the
    // other rows outer stays empty and null is passed.
    if (aggregate) {
        QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<LPVOID *>(outer.out())),
                 S_OK);
    }
    // A value that is not null and not a real pointer. The call must overwrite it with null when
    // it fails, or the check after it sees that it is still set.
    IUnknown *object = reinterpret_cast<IUnknown *>(quintptr(1));
    QCOMPARE(CoCreateInstance(clsid, outer.get(), DWORD(context), iid, reinterpret_cast<LPVOID *>(&object)), expected);
    QCOMPARE(object != nullptr, SUCCEEDED(expected));
    if (object)
        object->Release();
}

void tst_Com::referenceCounts()
{
    IWbemServices *services = m_services;
    // init() left one reference, so this makes 2. QueryInterface makes 3, and the release of that
    // pointer must report 2 again.
    QCOMPARE(services->AddRef(), ULONG(2));
    IUnknown *unknown = nullptr;
    QCOMPARE(services->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)), S_OK);
    QCOMPARE(unknown->Release(), ULONG(2));
    // Starts as something other than null to show that a refused QueryInterface clears the output.
    // It must not add a reference either, which the release to 1 below confirms.
    IWbemLocator *wrong = reinterpret_cast<IWbemLocator *>(quintptr(1));
    QCOMPARE(services->QueryInterface(IID_IWbemLocator, reinterpret_cast<void **>(&wrong)), E_NOINTERFACE);
    QVERIFY(!wrong);
    QCOMPARE(services->Release(), ULONG(1));

    // An object outlives the enumerator that made it, and the services.
    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(QStringLiteral("SELECT * FROM Win32_Environment"), &objects), WBEM_S_NO_ERROR);
    QVERIFY(!objects.isEmpty());
    // Counts the services object and the objects just read. The enumerator was already released
    // when execQuery() returned.
    const long live = ZPPlatform::comLiveObjects();
    m_services->Release();
    // The reference is gone, so cleanup() must not release it again.
    m_services = nullptr;
    // Down by exactly one: the services object goes at once although its objects still live, and
    // none of them goes with it.
    QCOMPARE(ZPPlatform::comLiveObjects(), live - 1);
    QCOMPARE(valueOf(objects.first(), QStringLiteral("__CLASS")), QVariant(QStringLiteral("Win32_Environment")));
    release(&objects);
}

// ---- BSTR, VARIANT, SAFEARRAY ----------------------------------------------

void tst_Com::strings_data()
{
    QTest::addColumn<QString>("value");

    // Made from "" so that it is empty but not null.
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("ASCII") << QStringLiteral("ROOT\\CIMV2");
    // The length 3 is given explicitly; without it the text would end at the zero and be just "a".
    QTest::newRow("embedded zero") << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("CJK") << QStringLiteral("\u4e2d\u6587\u540d\u79f0");
    // QString holds this character as two units, but a four-byte wchar_t holds it as one. The
    // lengths in strings() are therefore taken from the wide string, not from the QString.
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600 x");
}

void tst_Com::strings()
{
    QFETCH(QString, value);

    const std::wstring wide = value.toStdWString();
    BSTR copy = SysAllocStringLen(wide.c_str(), UINT(wide.size()));
    QVERIFY(copy);
    QCOMPARE(SysStringLen(copy), UINT(wide.size()));
    // Counts bytes without the terminating zero, so it is the character count times the size of
    // OLECHAR.
    QCOMPARE(SysStringByteLen(copy), UINT(wide.size() * sizeof(OLECHAR)));
    // The terminator stands after the counted characters, which lets a BSTR be passed where a
    // zero-terminated string is wanted.
    QCOMPARE(copy[wide.size()], OLECHAR(0));
    QCOMPARE(text(copy), value);
    // SysAllocString stops at the first zero.
    BSTR upToZero = SysAllocString(copy);
    // left(-1) returns the whole text, which is right when there is no zero. For "a\0b" the index
    // is 1 and "a" is expected.
    QCOMPARE(text(upToZero), value.left(value.indexOf(QChar(0)) < 0 ? -1 : value.indexOf(QChar(0))));
    SysFreeString(upToZero);
    SysFreeString(copy);

    // Null is a valid BSTR for these functions: it allocates nothing, has length 0, and can be
    // freed.
    QVERIFY(!SysAllocString(nullptr));
    QCOMPARE(SysStringLen(nullptr), UINT(0));
    SysFreeString(nullptr);
}

void tst_Com::variants_data()
{
    QTest::addColumn<int>("vt");
    QTest::addColumn<HRESULT>("copyResult");

    QTest::newRow("empty") << int(VT_EMPTY) << S_OK;
    QTest::newRow("null") << int(VT_NULL) << S_OK;
    QTest::newRow("int") << int(VT_I4) << S_OK;
    QTest::newRow("double") << int(VT_R8) << S_OK;
    QTest::newRow("bool") << int(VT_BOOL) << S_OK;
    QTest::newRow("string") << int(VT_BSTR) << S_OK;
    // The extra bit lies above the 16 bits of a VARTYPE. It tells variants() to use a null string
    // and disappears when the type is stored.
    QTest::newRow("null string") << int(VT_BSTR | 0x10000) << S_OK;
    QTest::newRow("interface") << int(VT_UNKNOWN) << S_OK;
    QTest::newRow("array of strings") << int(VT_ARRAY | VT_BSTR) << S_OK;
    QTest::newRow("array of ints") << int(VT_ARRAY | VT_I4) << S_OK;
    QTest::newRow("array of variants") << int(VT_ARRAY | VT_VARIANT) << S_OK;
    QTest::newRow("bad type") << int(0x0FFF) << DISP_E_BADVARTYPE;
    // VT_VARIANT is allowed as an element type of an array but not as the type of a VARIANT that
    // holds its value directly.
    QTest::newRow("variant without array") << int(VT_VARIANT) << DISP_E_BADVARTYPE;
}

void tst_Com::variants()
{
    QFETCH(int, vt);
    QFETCH(HRESULT, copyResult);

    VARIANT source;
    VariantInit(&source);
    QCOMPARE(source.vt, VARTYPE(VT_EMPTY));
    // Cuts the column to 16 bits, which drops the marker for the null string. The switch below
    // masks in the same way.
    source.vt = VARTYPE(vt);
    Ref<IUnknown> unknown;
    switch (vt & 0xFFFF) {
    case VT_I4:
        source.lVal = -7;
        break;
    case VT_R8:
        source.dblVal = 2.5;
        break;
    case VT_BOOL:
        source.boolVal = VARIANT_TRUE;
        break;
    case VT_BSTR:
        source.bstrVal = vt & 0x10000 ? nullptr : bstr(QStringLiteral("text"));
        break;
    case VT_UNKNOWN:
        QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<LPVOID *>(unknown.out())),
                 S_OK);
        // The VARIANT needs a reference of its own, as VariantClear(&source) releases one and the
        // Ref releases another.
        unknown->AddRef();
        source.punkVal = unknown.get();
        break;
    case VT_ARRAY | VT_BSTR:
        // Only the first of the two elements is set. The second stays null, so the copy has to
        // cope with a null string inside an array.
        source.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
        // Written straight into the data, so the array takes over this BSTR and frees it when it
        // is destroyed. SafeArrayPutElement would have made a copy.
        static_cast<BSTR *>(source.parray->pvData)[0] = bstr(QStringLiteral("a"));
        break;
    case VT_ARRAY | VT_I4:
        // The lower bound is 1, so position 2 in the data is index 3. The check on the copy reads
        // index 3, which shows that the bounds were copied along with the data.
        source.parray = SafeArrayCreateVector(VT_I4, 1, 3);
        static_cast<LONG *>(source.parray->pvData)[2] = 42;
        break;
    case VT_ARRAY | VT_VARIANT: {
        source.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        VARIANT *inner = static_cast<VARIANT *>(source.parray->pvData);
        inner->vt = VT_BSTR;
        inner->bstrVal = bstr(QStringLiteral("inner"));
        break;
    }
    default:
        break;
    }

    VARIANT copy;
    VariantInit(&copy);
    QCOMPARE(VariantCopy(&copy, &source), copyResult);
    if (SUCCEEDED(copyResult)) {
        QCOMPARE(copy.vt, source.vt);
        switch (vt & 0xFFFF) {
        case VT_I4:
            QCOMPARE(copy.lVal, -7);
            break;
        case VT_BSTR:
            QCOMPARE(copy.bstrVal == nullptr, source.bstrVal == nullptr);
            if (source.bstrVal) {
                // A different address means the string was duplicated. With a shared one, clearing
                // both variants would free it twice.
                QVERIFY(copy.bstrVal != source.bstrVal);
                QCOMPARE(text(copy.bstrVal), QStringLiteral("text"));
            }
            break;
        case VT_UNKNOWN:
            QCOMPARE(copy.punkVal, unknown.get());
            // One reference is held by the Ref, one by source and one by copy, so this one is the
            // fourth. VariantCopy shares an interface instead of duplicating it.
            QCOMPARE(unknown->AddRef(), ULONG(4));
            unknown->Release();
            break;
        case VT_ARRAY | VT_BSTR:
            QVERIFY(copy.parray != source.parray);
            QCOMPARE(valueOf(copy), valueOf(source));
            break;
        case VT_ARRAY | VT_VARIANT: {
            const VARIANT *inner = static_cast<const VARIANT *>(source.parray->pvData);
            const VARIANT *innerCopy = static_cast<const VARIANT *>(copy.parray->pvData);
            QCOMPARE(innerCopy->vt, VARTYPE(VT_BSTR));
            // The copy has to go down into the inner variants: their strings must be new as well,
            // not just the array around them.
            QVERIFY(innerCopy->bstrVal != inner->bstrVal);
            QCOMPARE(text(innerCopy->bstrVal), QStringLiteral("inner"));
            break;
        }
        case VT_ARRAY | VT_I4: {
            LONG index = 3;
            LONG element = 0;
            QCOMPARE(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
            QCOMPARE(element, 42);
            break;
        }
        default:
            break;
        }
        // The copy is cleared while source is still in use. If the two shared any data, clearing
        // source below would free it again.
        QCOMPARE(VariantClear(&copy), S_OK);
        QCOMPARE(copy.vt, VARTYPE(VT_EMPTY));
    }
    // A type that cannot be copied cannot be cleared either, so the same status is expected from
    // both calls.
    QCOMPARE(VariantClear(&source), copyResult);
    if (FAILED(copyResult))
        source.vt = VT_EMPTY;
}

void tst_Com::safeArrays()
{
    // Three elements from lower bound 5 have the indexes 5, 6 and 7, so the upper bound is 5 + 3 -
    // 1 = 7.
    SAFEARRAY *array = SafeArrayCreateVector(VT_BSTR, 5, 3);
    QVERIFY(array);
    QCOMPARE(SafeArrayGetDim(array), UINT(1));
    VARTYPE vt = VT_EMPTY;
    QCOMPARE(SafeArrayGetVartype(array, &vt), S_OK);
    QCOMPARE(vt, VARTYPE(VT_BSTR));
    LONG low = 0;
    LONG high = 0;
    QCOMPARE(SafeArrayGetLBound(array, 1, &low), S_OK);
    QCOMPARE(SafeArrayGetUBound(array, 1, &high), S_OK);
    QCOMPARE(low, 5);
    QCOMPARE(high, 7);
    // Dimensions are numbered from 1 and a vector has only one.
    QCOMPARE(SafeArrayGetLBound(array, 2, &low), DISP_E_BADINDEX);

    // Elements go in and come out as copies.
    BSTR value = bstr(QStringLiteral("value"));
    LONG index = 6;
    QCOMPARE(SafeArrayPutElement(array, &index, value), S_OK);
    // Freed straight after the put: the array has its own copy, and the read that follows must
    // still find the text.
    SysFreeString(value);
    BSTR out = nullptr;
    QCOMPARE(SafeArrayGetElement(array, &index, &out), S_OK);
    QCOMPARE(text(out), QStringLiteral("value"));
    SysFreeString(out);
    // Storing null replaces the earlier string, which the array has to free. The read then gives
    // null and not an empty string.
    QCOMPARE(SafeArrayPutElement(array, &index, nullptr), S_OK);
    QCOMPARE(SafeArrayGetElement(array, &index, &out), S_OK);
    QVERIFY(!out);
    // The nearest indexes on each side of 5 to 7. Both reading and writing must refuse them.
    for (LONG outside : {4, 8}) {
        QCOMPARE(SafeArrayGetElement(array, &outside, &out), DISP_E_BADINDEX);
        QCOMPARE(SafeArrayPutElement(array, &outside, out), DISP_E_BADINDEX);
    }

    // A locked array is not destroyed.
    void *data = nullptr;
    QCOMPARE(SafeArrayAccessData(array, &data), S_OK);
    QCOMPARE(data, array->pvData);
    // Access holds a lock. The refused destroy must leave the array whole, because it is unlocked
    // and destroyed for good just below.
    QCOMPARE(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    QCOMPARE(SafeArrayUnaccessData(array), S_OK);
    // There is no lock left to give back, so a second call is an error and must not take the lock
    // count below zero.
    QCOMPARE(SafeArrayUnaccessData(array), E_UNEXPECTED);
    QCOMPARE(SafeArrayDestroy(array), S_OK);

    // With no elements the upper bound is one less than the lower, here -1, and a loop from low to
    // high does not run.
    SAFEARRAY *empty = SafeArrayCreateVector(VT_I4, 0, 0);
    QCOMPARE(SafeArrayGetUBound(empty, 1, &high), S_OK);
    QCOMPARE(high, -1);
    QCOMPARE(SafeArrayDestroy(empty), S_OK);
    // VT_NULL has no value to store, so it cannot be an element type and no array is made.
    QVERIFY(!SafeArrayCreateVector(VT_NULL, 0, 1));
}

// ---- Namespace and queries -------------------------------------------------

void tst_Com::connectServer_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("user");
    QTest::addColumn<HRESULT>("expected");

    QTest::newRow("ROOT\\CIMV2") << "ROOT\\CIMV2" << QString() << WBEM_S_NO_ERROR;
    // Namespace names are compared without regard to case, and both kinds of slash are accepted in
    // front of and inside them.
    QTest::newRow("lower case") << "root\\cimv2" << QString() << WBEM_S_NO_ERROR;
    QTest::newRow("this computer") << "\\\\.\\root\\cimv2" << QString() << WBEM_S_NO_ERROR;
    QTest::newRow("forward slashes") << "//localhost/root/cimv2" << QString() << WBEM_S_NO_ERROR;
    QTest::newRow("another namespace") << "ROOT\\DEFAULT" << QString() << WBEM_E_INVALID_NAMESPACE;
    QTest::newRow("part of the name") << "ROOT" << QString() << WBEM_E_INVALID_NAMESPACE;
    // The column takes "" as an empty string that is not null, while the next row passes a null
    // BSTR. Both are refused in the same way.
    QTest::newRow("empty") << "" << QString() << WBEM_E_INVALID_NAMESPACE;
    QTest::newRow("null") << QString() << QString() << WBEM_E_INVALID_NAMESPACE;
    QTest::newRow("another computer") << "\\\\elsewhere.invalid\\root\\cimv2" << QString()
                                      << static_cast<HRESULT>(0x800706BAL);
    // The other rows pass a null user name, which stands for the current user. Naming a user is
    // refused for a connection to the same computer.
    QTest::newRow("credentials on this computer") << "ROOT\\CIMV2" << "someone" << WBEM_E_LOCAL_CREDENTIALS;
}

void tst_Com::connectServer()
{
    QFETCH(QString, resource);
    QFETCH(QString, user);
    QFETCH(HRESULT, expected);

    Ref<IWbemLocator> locator;
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID *>(locator.out())),
             S_OK);
    const Text name(resource);
    const Text userName(user);
    Ref<IWbemServices> services;
    QCOMPARE(locator->ConnectServer(name, userName, nullptr, nullptr, 0, nullptr, nullptr, services.out()), expected);
    // The output must be null after a failure, so that a caller cannot go on with half a
    // connection.
    QCOMPARE(services.get() != nullptr, SUCCEEDED(expected));
}

void tst_Com::query_data()
{
    QTest::addColumn<QString>("wql");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<int>("count");

    // The counts refer to the four variables from initTestCase(): Alpha is "1", Beta is "two",
    // TEMP is "/tmp/x" and Quote is "it's".
    const QString environment = QStringLiteral("SELECT * FROM Win32_Environment");
    const QString where = environment + QStringLiteral(" WHERE ");
    QTest::newRow("all objects") << environment << WBEM_S_NO_ERROR << 4;
    QTest::newRow("keywords and class in lower case") << "select * from win32_environment" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("white space around") << "  SELECT\t*\nFROM   Win32_Environment  " << WBEM_S_NO_ERROR << 4;
    QTest::newRow("property list") << "SELECT Name, VariableValue FROM Win32_Environment" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("system property in the list") << "SELECT __RELPATH FROM Win32_Environment" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("equal, single quotes") << where + "Name = 'Alpha'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("equal, double quotes, other case") << where + "name = \"ALPHA\"" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("not equal") << where + "Name <> 'Alpha'" << WBEM_S_NO_ERROR << 3;
    QTest::newRow("not equal, C form") << where + "Name != 'Alpha'" << WBEM_S_NO_ERROR << 3;
    // Only Alpha sorts before "B". Beta begins with the same letter but is longer, so it comes
    // after.
    QTest::newRow("less than") << where + "Name < 'B'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("like prefix") << where + "Name LIKE 't%'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("like one character") << where + "Name LIKE '_eta'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("like set") << where + "Name LIKE '[ab]%'" << WBEM_S_NO_ERROR << 2;
    // Alpha and Beta start inside the range a to c and drop out, which leaves TEMP and Quote.
    QTest::newRow("like range and negation") << where + "Name LIKE '[^a-c]%'" << WBEM_S_NO_ERROR << 2;
    QTest::newRow("like inner run") << where + "VariableValue LIKE '%tmp%'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("and") << where + "Name = 'Alpha' AND VariableValue = '1'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("and, no match") << where + "Name = 'Alpha' AND VariableValue = '2'" << WBEM_S_NO_ERROR << 0;
    QTest::newRow("or") << where + "Name = 'Alpha' or Name = 'Beta'" << WBEM_S_NO_ERROR << 2;
    QTest::newRow("and before or") << where + "Name = 'Alpha' OR Name = 'Beta' AND VariableValue = '1'"
                                   << WBEM_S_NO_ERROR << 1;
    // Without the parentheses AND would bind first and Alpha would match by itself, giving 2
    // instead of 1.
    QTest::newRow("parentheses") << where + "(Name = 'Alpha' OR Name = 'Beta') AND VariableValue = 'two'"
                                 << WBEM_S_NO_ERROR << 1;
    QTest::newRow("not") << where + "NOT Name = 'Alpha'" << WBEM_S_NO_ERROR << 3;
    // InstallDate has no value in any of the variables, so this row finds them all and the next
    // finds none.
    QTest::newRow("is null") << where + "InstallDate IS NULL" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("is not null") << where + "InstallDate IS NOT NULL" << WBEM_S_NO_ERROR << 0;
    // A comparison with NULL is not true, even for "not equal", so a property without a value is
    // left out.
    QTest::newRow("null never equals") << where + "InstallDate <> 'x'" << WBEM_S_NO_ERROR << 0;
    QTest::newRow("boolean") << where + "SystemVariable = FALSE" << WBEM_S_NO_ERROR << 4;
    // After C++ has read the literal, the query holds a backslash before the quote. WQL takes that
    // pair as a plain quote, so the value of Quote matches.
    QTest::newRow("escaped quote") << where + "VariableValue = 'it\\'s'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("system property") << where + "__CLASS = 'Win32_Environment'" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("number") << "SELECT * FROM Win32_Process WHERE ProcessId = %1" << WBEM_S_NO_ERROR << 1;
    // A number in quotes is accepted for a numeric property. A word in quotes is not, as a row
    // further down shows.
    QTest::newRow("number in quotes") << "SELECT Name FROM Win32_Process WHERE ProcessId = '%1'" << WBEM_S_NO_ERROR
                                      << 1;
    QTest::newRow("number compared") << "SELECT Name FROM Win32_Process WHERE ProcessId >= %1 AND ProcessId <= %1"
                                     << WBEM_S_NO_ERROR << 1;
    QTest::newRow("no match") << where + "Name = 'nothing'" << WBEM_S_NO_ERROR << 0;
    QTest::newRow("like range includes its upper bound") << where + "Name LIKE '[a-b]%'" << WBEM_S_NO_ERROR << 2;
    // The runs have to match in order: in "/tmp/x" a p follows the t. "two" and "it's" have a t
    // but no p after it.
    QTest::newRow("like two inner runs") << where + "VariableValue LIKE '%t%p%'" << WBEM_S_NO_ERROR << 1;
    // Beta, TEMP and Quote contain an e in either case; Alpha does not.
    QTest::newRow("like runs on both sides") << where + "Name LIKE '%e%'" << WBEM_S_NO_ERROR << 3;
    QTest::newRow("like run then the end") << where + "Name LIKE '%ta'" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("like whole text, other case") << where + "Name LIKE 'temp'" << WBEM_S_NO_ERROR << 1;
    // The pattern asks for six characters and Alpha has five, since each underscore stands for
    // exactly one.
    QTest::newRow("like one character too many") << where + "Name LIKE 'Alph__'" << WBEM_S_NO_ERROR << 0;
    QTest::newRow("like only a run") << where + "Name LIKE '%'" << WBEM_S_NO_ERROR << 4;
    QTest::newRow("like empty pattern") << where + "Name LIKE ''" << WBEM_S_NO_ERROR << 0;
    // 4095 percent signs and one letter make 4096 characters, the longest pattern accepted. Alpha
    // and Beta end in a. The last row of this table is one character longer and is refused.
    QTest::newRow("longest like pattern") << where + "Name LIKE '" + QString(4095, QLatin1Char('%')) + "a'"
                                          << WBEM_S_NO_ERROR << 2;
    // 1024 comparisons are the most accepted in one condition; the row with 1025 below gets
    // WBEM_E_QUOTA_VIOLATION.
    QTest::newRow("most comparisons in a condition")
        << where + repeated(QStringLiteral("Name = 'Alpha'"), QStringLiteral(" OR "), 1024) << WBEM_S_NO_ERROR << 1;

    QTest::newRow("empty") << "" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("no class") << "SELECT * FROM" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("no FROM") << "SELECT *" << WBEM_E_INVALID_QUERY << 0;
    // The query is well formed, so the status names the class and not the query as the problem.
    QTest::newRow("unknown class") << "SELECT * FROM Win32_Nothing" << WBEM_E_INVALID_CLASS << 0;
    QTest::newRow("unknown property in the list") << "SELECT Nothing FROM Win32_Environment" << WBEM_E_INVALID_QUERY
                                                  << 0;
    QTest::newRow("unknown property in the condition") << where + "Nothing = 1" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("star and a name") << "SELECT *, Name FROM Win32_Environment" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("trailing comma") << "SELECT Name, FROM Win32_Environment" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("text after the query") << environment + " ORDER BY Name" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("unterminated string") << where + "Name = 'Alpha" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("no value") << where + "Name =" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("no operator") << where + "Name 'Alpha'" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("dangling AND") << where + "Name = 'Alpha' AND" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("open parenthesis") << where + "(Name = 'Alpha'" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("like a number") << where + "Name LIKE 5" << WBEM_E_INVALID_QUERY << 0;
    // A string property is not compared with a bare number: the query is refused instead of
    // finding nothing.
    QTest::newRow("string property, number") << where + "Name = 5" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("number property, word") << "SELECT * FROM Win32_Process WHERE ProcessId = 'one'"
                                           << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("like on a number") << "SELECT * FROM Win32_Process WHERE ProcessId LIKE '1%'"
                                      << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("array property") << where + "__DERIVATION = 'CIM_SystemResource'" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("keyword as a property") << "SELECT FROM FROM Win32_Environment" << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("schema query") << "SELECT * FROM meta_class" << WBEM_E_INVALID_CLASS << 0;
    QTest::newRow("associators") << "ASSOCIATORS OF {Win32_Process.Handle=\"1\"}" << WBEM_E_INVALID_QUERY << 0;
    // The parentheses balance, so the syntax is valid. The query is refused for its depth, which
    // keeps the nesting that has to be followed bounded.
    QTest::newRow("deep nesting") << where + QString(200, QLatin1Char('(')) + "Name = 'Alpha'"
                                         + QString(200, QLatin1Char(')'))
                                  << WBEM_E_INVALID_QUERY << 0;
    QTest::newRow("one comparison too many")
        << where + repeated(QStringLiteral("Name = 'Alpha'"), QStringLiteral(" OR "), 1025) << WBEM_E_QUOTA_VIOLATION
        << 0;
    // Far beyond the limit. It must be refused with a status like the row above, not worked
    // through or ended by running out of stack.
    QTest::newRow("chain of 200,000 comparisons")
        << where + repeated(QStringLiteral("Name = 'Alpha'"), QStringLiteral(" AND "), 200000)
        << WBEM_E_QUOTA_VIOLATION << 0;
    QTest::newRow("like pattern one character too long")
        << where + "Name LIKE '" + QString(4096, QLatin1Char('%')) + "a'" << WBEM_E_QUOTA_VIOLATION << 0;
}

void tst_Com::query()
{
    QFETCH(QString, wql);
    QFETCH(HRESULT, expected);
    QFETCH(int, count);

    QVector<IWbemClassObject *> objects;
    // The process id goes in here, at run time, for the rows on Win32_Process; other rows pass
    // through unchanged.
    QCOMPARE(execQuery(withPid(wql), &objects), expected);
    QCOMPARE(objects.size(), count);
    release(&objects);
}

void tst_Com::queryLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<HRESULT>("expected");

    // The language name is compared without regard to case. A name that is empty, null or
    // something else gives a status of its own, apart from that for a bad query.
    QTest::newRow("WQL") << "WQL" << WBEM_S_NO_ERROR;
    QTest::newRow("wql") << "wql" << WBEM_S_NO_ERROR;
    QTest::newRow("SQL") << "SQL" << WBEM_E_INVALID_QUERY_TYPE;
    QTest::newRow("empty") << "" << WBEM_E_INVALID_QUERY_TYPE;
    QTest::newRow("null") << QString() << WBEM_E_INVALID_QUERY_TYPE;
}

void tst_Com::queryLanguage()
{
    QFETCH(QString, language);
    QFETCH(HRESULT, expected);

    const Text languageName(language);
    const Text query(QStringLiteral("SELECT * FROM Win32_Environment"));
    Ref<IEnumWbemClassObject> enumerator;
    // Flags 0 here, where execQuery() passes two flags, so the call is also made without them.
    QCOMPARE(m_services->ExecQuery(languageName, query, 0, nullptr, enumerator.out()), expected);
    QCOMPARE(enumerator.get() != nullptr, SUCCEEDED(expected));
}

void tst_Com::enumeratorEnd()
{
    const Text language(QStringLiteral("WQL"));
    const Text query(QStringLiteral("SELECT * FROM Win32_Environment WHERE Name LIKE '%a%'"));
    Ref<IEnumWbemClassObject> enumerator;
    QCOMPARE(m_services->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                   enumerator.out()),
             WBEM_S_NO_ERROR);
    // Alpha, Beta: three asked, two given, then none.
    IWbemClassObject *objects[3] = {};
    // Starts at a number the call cannot give, so the check after it shows that the count was
    // really written.
    ULONG returned = 99;
    // Fewer objects than asked for is reported as WBEM_S_FALSE, though the objects delivered are
    // good and must be released. The third slot got nothing, so only two are.
    QCOMPARE(enumerator->Next(WBEM_INFINITE, 3, objects, &returned), WBEM_S_FALSE);
    QCOMPARE(returned, ULONG(2));
    objects[0]->Release();
    objects[1]->Release();
    // Asking again after the end must go on giving WBEM_S_FALSE with a count of 0.
    QCOMPARE(enumerator->Next(WBEM_INFINITE, 1, objects, &returned), WBEM_S_FALSE);
    QCOMPARE(returned, ULONG(0));
    // WBEM_INFINITE is -1 and is the one negative timeout allowed.
    QCOMPARE(enumerator->Next(-5, 1, objects, &returned), WBEM_E_INVALID_PARAMETER);
}

// ---- Class objects ---------------------------------------------------------

void tst_Com::systemProperties_data()
{
    QTest::addColumn<QString>("wql");
    QTest::addColumn<QStringList>("properties");
    // Ten values in the order of systemNames. An invalid QVariant stands for a property that must
    // be NULL.
    QTest::addColumn<QVariantList>("systemValues");

    const QString user = currentUser();
    QString escapedUser = user;
    escapedUser.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    const QString relpath = QStringLiteral("Win32_Environment.Name=\"Alpha\",UserName=\"%1\"").arg(escapedUser);
    const QStringList derivation = {QStringLiteral("CIM_SystemResource"), QStringLiteral("CIM_LogicalElement"),
                                    QStringLiteral("CIM_ManagedSystemElement")};
    // A full instance: genus 2, eight properties, and the parent classes listed from the nearest
    // to the root.
    QTest::newRow("all properties")
        << "SELECT * FROM Win32_Environment WHERE Name = 'Alpha'"
        << QStringList{"Caption", "Description", "InstallDate", "Name", "Status", "SystemVariable", "UserName",
                       "VariableValue"}
        << QVariantList{2, "Win32_Environment", "CIM_SystemResource", "CIM_ManagedSystemElement", relpath, 8,
                        derivation, server(), "root\\cimv2", "\\\\" + server() + "\\root\\cimv2:" + relpath};
    // Choosing single properties drops where the object came from: parent class, server, namespace
    // and path are NULL, and the derivation is an empty list. __RELPATH is NULL too, as the keys
    // were not read.
    QTest::newRow("one property")
        << "SELECT VariableValue FROM Win32_Environment WHERE Name = 'Alpha'" << QStringList{"VariableValue"}
        << QVariantList{2, "Win32_Environment", QVariant(), QVariant(), QVariant(), 1, QStringList(), QVariant(),
                        QVariant(), QVariant()};
    // With both keys present __RELPATH can be built again, while __PATH stays NULL because server
    // and namespace are still unknown. The names come back as Name, UserName although the query
    // asks for them the other way round.
    QTest::newRow("the keys")
        << "SELECT UserName, Name FROM Win32_Environment WHERE Name = 'Alpha'" << QStringList{"Name", "UserName"}
        << QVariantList{2, "Win32_Environment", QVariant(), QVariant(), relpath, 2, QStringList(), QVariant(),
                        QVariant(), QVariant()};
}

void tst_Com::systemProperties()
{
    QFETCH(QString, wql);
    QFETCH(QStringList, properties);
    QFETCH(QVariantList, systemValues);

    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(wql, &objects), WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), 1);
    IWbemClassObject *object = objects.first();
    // The system names come first, and the two flags split the same list into its two parts.
    QCOMPARE(names(object), systemNames + properties);
    QCOMPARE(names(object, WBEM_FLAG_SYSTEM_ONLY), systemNames);
    QCOMPARE(names(object, WBEM_FLAG_NONSYSTEM_ONLY), properties);
    for (int i = 0; i < systemNames.size(); ++i) {
        QVariant expected = systemValues.at(i);
        // Numbers and lists are compared with their type. The rest is compared as text, where NULL
        // and an empty string look alike, so the isValid() check after it tells those two apart.
        if (expected.userType() == QMetaType::QStringList || expected.userType() == QMetaType::Int)
            QCOMPARE(valueOf(object, systemNames.at(i)), expected);
        else
            QCOMPARE(valueOf(object, systemNames.at(i)).toString(), expected.toString());
        QCOMPARE(valueOf(object, systemNames.at(i)).isValid(), expected.isValid());
    }
    // The system properties come first, whatever the case of the name asked for.
    QCOMPARE(valueOf(object, QStringLiteral("__class")), QVariant(QStringLiteral("Win32_Environment")));
    // Caption is a property of the class, so a full object finds it even without a value. An
    // object read with chosen properties reports it as not found.
    VARIANT caption;
    const HRESULT captionRead = object->Get(L"Caption", 0, &caption, nullptr, nullptr);
    QCOMPARE(captionRead, properties.contains(QLatin1String("Caption")) ? WBEM_S_NO_ERROR : WBEM_E_NOT_FOUND);
    // Only a successful read has put something into the VARIANT, which was not initialised before.
    if (SUCCEEDED(captionRead))
        VariantClear(&caption);
    release(&objects);
}

void tst_Com::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<HRESULT>("expected");
    // 1 for a class and 2 for an instance. Rows that fail carry 0, which paths() does not look at.
    QTest::addColumn<int>("genus");

    QString user = currentUser();
    user.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    QTest::newRow("class") << "Win32_Environment" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("class, other case") << "win32_environment" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("class with namespace") << "\\\\.\\root\\cimv2:Win32_Process" << WBEM_S_NO_ERROR << 1;
    QTest::newRow("two keys") << "Win32_Environment.Name=\"Alpha\",UserName=\"" + user + "\"" << WBEM_S_NO_ERROR << 2;
    // Keys are matched by name, so their order is free, and their values are compared without
    // regard to case: "alpha" finds Alpha.
    QTest::newRow("keys in another order")
        << "Win32_Environment.UserName=\"" + user + "\",Name=\"alpha\"" << WBEM_S_NO_ERROR << 2;
    QTest::newRow("one key") << "Win32_Process.Handle=\"%1\"" << WBEM_S_NO_ERROR << 2;
    // The key name may be left out only if the class has a single key. With the two keys of
    // Win32_Environment the short form is refused further down.
    QTest::newRow("one key, unnamed") << "Win32_Process=\"%1\"" << WBEM_S_NO_ERROR << 2;
    QTest::newRow("full path") << "\\\\" + server() + "\\ROOT\\CIMV2:Win32_Process.Handle=\"%1\"" << WBEM_S_NO_ERROR
                               << 2;
    QTest::newRow("no such instance") << "Win32_Process.Handle=\"0\"" << WBEM_E_NOT_FOUND << 0;
    // GetObject reports an unknown class as not found, where a query on it gives
    // WBEM_E_INVALID_CLASS.
    QTest::newRow("no such class") << "Win32_Nothing" << WBEM_E_NOT_FOUND << 0;
    QTest::newRow("not a key") << "Win32_Process.Name=\"x\"" << WBEM_E_INVALID_OBJECT_PATH << 0;
    // All keys are needed to name one instance, so the path itself is invalid; this is not a
    // search that finds nothing.
    QTest::newRow("a key missing") << "Win32_Environment.Name=\"Alpha\"" << WBEM_E_INVALID_OBJECT_PATH << 0;
    QTest::newRow("unnamed key of two") << "Win32_Environment=\"Alpha\"" << WBEM_E_INVALID_OBJECT_PATH << 0;
    QTest::newRow("empty") << "" << WBEM_E_INVALID_OBJECT_PATH << 0;
    QTest::newRow("another namespace") << "root\\default:Win32_Process" << WBEM_E_INVALID_OBJECT_PATH << 0;
    QTest::newRow("unterminated") << "Win32_Process.Handle=\"1" << WBEM_E_INVALID_OBJECT_PATH << 0;
}

void tst_Com::paths()
{
    QFETCH(QString, path);
    QFETCH(HRESULT, expected);
    QFETCH(int, genus);

    const Text objectPath(withPid(path));
    Ref<IWbemClassObject> object;
    Ref<IWbemCallResult> callResult;
    QCOMPARE(m_services->GetObject(objectPath, 0, nullptr, object.out(), callResult.out()), expected);
    QCOMPARE(object.get() != nullptr, SUCCEEDED(expected));
    if (!object.get())
        return;
    // The call has already finished, but the call result must still report its status. -1 shows
    // that the value was written.
    LONG status = -1;
    QCOMPARE(callResult->GetCallStatus(WBEM_INFINITE, &status), WBEM_S_NO_ERROR);
    QCOMPARE(status, LONG(WBEM_S_NO_ERROR));
    QCOMPARE(valueOf(object.get(), QStringLiteral("__GENUS")), QVariant(genus));
    const QString relpath = valueOf(object.get(), QStringLiteral("__RELPATH")).toString();
    // The namespace is written in lower case even in the row that asks for it in capitals, so the
    // path does not depend on how the object was requested.
    QCOMPARE(valueOf(object.get(), QStringLiteral("__PATH")).toString(),
             "\\\\" + server() + "\\root\\cimv2:" + relpath);
    // A class has no keys, so its relative path is just its name, and it still lists its
    // properties.
    if (genus == 1) {
        QCOMPARE(relpath, valueOf(object.get(), QStringLiteral("__CLASS")).toString());
        QCOMPARE(names(object.get(), WBEM_FLAG_NONSYSTEM_ONLY).isEmpty(), false);
    }
}

void tst_Com::relativePathsRoundTrip()
{
    // Every instance is found again by its own __RELPATH, names with quotes and backslashes included.
    QCOMPARE(putVariable(QStringLiteral("odd\"name\\"), currentUser(), QStringLiteral("v"), 0), WBEM_S_NO_ERROR);
    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(QStringLiteral("SELECT * FROM Win32_Environment"), &objects), WBEM_S_NO_ERROR);
    // The four variables from initTestCase() and the one just added, which stays in the store for
    // the tests that follow.
    QCOMPARE(objects.size(), 5);
    for (IWbemClassObject *object : qAsConst(objects)) {
        const Text relpath(valueOf(object, QStringLiteral("__RELPATH")).toString());
        Ref<IWbemClassObject> again;
        QCOMPARE(m_services->GetObject(relpath, 0, nullptr, again.out(), nullptr), WBEM_S_NO_ERROR);
        QCOMPARE(valueOf(again.get(), QStringLiteral("Name")), valueOf(object, QStringLiteral("Name")));
    }
    release(&objects);
}

void tst_Com::types_data()
{
    QTest::addColumn<QString>("wql");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("vt");
    QTest::addColumn<int>("cimType");

    const QString process = QStringLiteral("SELECT * FROM Win32_Process WHERE ProcessId = %1");
    const QString environment = QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Alpha'");
    // WMI hands out an unsigned 32-bit number in a signed VT_I4, and the CIM type is what tells
    // the reader that it is unsigned.
    QTest::newRow("uint32 as VT_I4") << process << "ProcessId" << int(VT_I4) << int(CIM_UINT32);
    QTest::newRow("string") << process << "Name" << int(VT_BSTR) << int(CIM_STRING);
    QTest::newRow("key string") << process << "Handle" << int(VT_BSTR) << int(CIM_STRING);
    QTest::newRow("boolean") << environment << "SystemVariable" << int(VT_BOOL) << int(CIM_BOOLEAN);
    // Without a value the VARIANT is VT_NULL, but the CIM type still says what the property would
    // hold.
    QTest::newRow("null datetime") << environment << "InstallDate" << int(VT_NULL) << int(CIM_DATETIME);
    QTest::newRow("__GENUS") << environment << "__GENUS" << int(VT_I4) << int(CIM_SINT32);
    QTest::newRow("__DERIVATION") << environment << "__DERIVATION" << int(VT_ARRAY | VT_BSTR)
                                  << int(CIM_STRING | CIM_FLAG_ARRAY);
    QTest::newRow("__PROPERTY_COUNT") << environment << "__PROPERTY_COUNT" << int(VT_I4) << int(CIM_SINT32);
}

void tst_Com::types()
{
    QFETCH(QString, wql);
    QFETCH(QString, name);
    QFETCH(int, vt);
    QFETCH(int, cimType);

    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(withPid(wql), &objects), WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), 1);
    // VT_EMPTY is not among the expected types, so a read that fails and leaves it alone is
    // noticed.
    VARTYPE seen = VT_EMPTY;
    CIMTYPE type = 0;
    valueOf(objects.first(), name, &seen, &type);
    QCOMPARE(int(seen), vt);
    QCOMPARE(int(type), cimType);
    if (name == QLatin1String("ProcessId"))
        QCOMPARE(valueOf(objects.first(), name), QVariant(int(::getpid())));
    release(&objects);
}

void tst_Com::hardwareTypes()
{
    // Each class of the namespace names its properties with the types WMI hands them out in.
    const struct
    {
        const char *className;
        int minimumProperties;
    } classes[] = {{"Win32_BIOS", 1}, {"Win32_Processor", 1}, {"Win32_DiskDrive", 1},
                   {"Win32_DisplayConfiguration", 1}, {"Win32_NetworkAdapter", 1}, {"Win32_PhysicalMemory", 1}};
    // The class is checked on every machine. Its instances depend on the hardware, so an empty
    // result is accepted and the inner loop then does nothing.
    for (const auto &entry : classes) {
        const QString className = QLatin1String(entry.className);
        const Text path(className);
        Ref<IWbemClassObject> definition;
        QCOMPARE(m_services->GetObject(path, 0, nullptr, definition.out(), nullptr), WBEM_S_NO_ERROR);
        const QStringList properties = names(definition.get(), WBEM_FLAG_NONSYSTEM_ONLY);
        QVERIFY2(properties.size() >= entry.minimumProperties, entry.className);
        QVector<IWbemClassObject *> objects;
        QCOMPARE(execQuery(QStringLiteral("SELECT * FROM ") + className, &objects), WBEM_S_NO_ERROR);
        for (IWbemClassObject *object : qAsConst(objects)) {
            QCOMPARE(valueOf(object, QStringLiteral("__CLASS")).toString(), className);
            for (const QString &name : properties) {
                VARTYPE vt = VT_EMPTY;
                CIMTYPE type = 0;
                valueOf(object, name, &vt, &type);
                // A missing value has no type to compare; which values are missing depends on the
                // machine.
                if (vt == VT_NULL)
                    continue;
                // The array flag is taken off to find the element type and put back on below. An
                // array of uint16 thus goes from CIM_UINT16 to VT_I4 and ends as VT_ARRAY | VT_I4.
                const CIMTYPE base = type & ~CIM_FLAG_ARRAY;
                // Types not named below are expected as strings, which is how strings and
                // datetimes are handed out.
                VARTYPE wanted = VT_BSTR;
                if (base == CIM_UINT16 || base == CIM_UINT32 || base == CIM_SINT32)
                    wanted = VT_I4;
                else if (base == CIM_UINT8)
                    wanted = VT_UI1;
                else if (base == CIM_BOOLEAN)
                    wanted = VT_BOOL;
                if (type & CIM_FLAG_ARRAY)
                    wanted |= VT_ARRAY;
                // The message names class and property, since one test covers many of both.
                QVERIFY2(vt == wanted, qPrintable(className + QLatin1Char('.') + name));
            }
        }
        release(&objects);
    }
}

void tst_Com::put_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("vt");
    // 64 bits wide, so that it can hold numbers beyond the range of uint32.
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<HRESULT>("expected");

    // On the input parameters of Win32_Process.Terminate (Reason, uint32) and of Create (strings).
    QTest::newRow("uint32 from VT_I4") << "Reason" << int(VT_I4) << 7LL << WBEM_S_NO_ERROR;
    QTest::newRow("uint32 from VT_UI4") << "Reason" << int(VT_UI4) << 4000000000LL << WBEM_S_NO_ERROR;
    // The bits are kept: -1 is stored as the uint32 4294967295 and read back as -1 in a VT_I4.
    QTest::newRow("uint32 from negative VT_I4") << "Reason" << int(VT_I4) << -1LL << WBEM_S_NO_ERROR;
    QTest::newRow("uint32 from VT_I8 in range") << "Reason" << int(VT_I8) << 12LL << WBEM_S_NO_ERROR;
    // 5000000000 is above 4294967295, the largest uint32, and must be refused rather than cut off.
    QTest::newRow("uint32 from VT_I8 too large") << "Reason" << int(VT_I8) << 5000000000LL << WBEM_E_TYPE_MISMATCH;
    QTest::newRow("uint32 from text") << "Reason" << int(VT_BSTR) << 0LL << WBEM_E_TYPE_MISMATCH;
    QTest::newRow("uint32 from bool") << "Reason" << int(VT_BOOL) << 0LL << WBEM_E_TYPE_MISMATCH;
    QTest::newRow("uint32 null") << "Reason" << int(VT_NULL) << 0LL << WBEM_S_NO_ERROR;
    QTest::newRow("array for a scalar") << "Reason" << int(VT_ARRAY | VT_I4) << 0LL << WBEM_E_TYPE_MISMATCH;
    QTest::newRow("name in another case") << "reason" << int(VT_I4) << 1LL << WBEM_S_NO_ERROR;
    QTest::newRow("unknown property") << "Nothing" << int(VT_I4) << 1LL << WBEM_E_NOT_FOUND;
    // The name exists, so the status is that it is read only, not that it was not found.
    QTest::newRow("system property") << "__CLASS" << int(VT_BSTR) << 0LL << WBEM_E_READ_ONLY;
}

void tst_Com::put()
{
    QFETCH(QString, name);
    QFETCH(int, vt);
    QFETCH(qlonglong, number);
    QFETCH(HRESULT, expected);

    Ref<IWbemClassObject> definition;
    const Text path(QStringLiteral("Win32_Process"));
    QCOMPARE(m_services->GetObject(path, 0, nullptr, definition.out(), nullptr), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> signature;
    // GetMethod gives the class that describes the inputs. The values go into an instance spawned
    // from it, as a client would do.
    QCOMPARE(definition->GetMethod(L"Terminate", 0, signature.out(), nullptr), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> in;
    QCOMPARE(signature->SpawnInstance(0, in.out()), WBEM_S_NO_ERROR);

    VARIANT value;
    VariantInit(&value);
    value.vt = VARTYPE(vt);
    // Strings and arrays need real data that VariantClear can free. The other types share the
    // storage of llVal, so writing that one member sets the low bytes that the smaller types read.
    if (vt == VT_BSTR)
        value.bstrVal = bstr(QStringLiteral("7"));
    else if (vt & VT_ARRAY)
        value.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    else
        value.llVal = number;
    const std::wstring wide = name.toStdWString();
    QCOMPARE(in->Put(wide.c_str(), 0, &value, 0), expected);
    VariantClear(&value);
    if (SUCCEEDED(expected)) {
        VARTYPE seen = VT_EMPTY;
        const QVariant stored = valueOf(in.get(), name, &seen);
        // Whatever integer type was put, the property gives back VT_I4, the form for uint32; only
        // NULL stays NULL.
        QCOMPARE(int(seen), vt == VT_NULL ? int(VT_NULL) : int(VT_I4));
        // Compared as unsigned 32-bit numbers: 4000000000 reads back as -294967296, and the cast
        // makes it 4000000000 again.
        if (vt != VT_NULL)
            QCOMPARE(quint32(stored.toInt()), quint32(number));
    }
}

// ---- Methods and stored instances ------------------------------------------

void tst_Com::methods_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("method");
    // The method whose input object is passed; empty means that null is passed. Naming a different
    // method than the one called tests the check of the parameters.
    QTest::addColumn<QString>("inputsOf");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<HRESULT>("expected");
    // A method has two results. The HRESULT tells whether the call was carried out, and
    // ReturnValue tells how the method fared, so a program that cannot start still comes with
    // WBEM_S_NO_ERROR.
    QTest::addColumn<QVariant>("returnValue");

    QTest::newRow("unknown method") << "Win32_Process" << "Nothing" << "" << "" << "" << WBEM_E_INVALID_METHOD
                                    << QVariant();
    QTest::newRow("class without methods") << "Win32_Environment" << "Create" << "" << "" << ""
                                           << WBEM_E_INVALID_METHOD << QVariant();
    QTest::newRow("unknown class") << "Win32_Nothing" << "Create" << "" << "" << "" << WBEM_E_INVALID_CLASS
                                   << QVariant();
    QTest::newRow("bad path") << "Win32_Process.=" << "Create" << "" << "" << "" << WBEM_E_INVALID_OBJECT_PATH
                              << QVariant();
    QTest::newRow("inputs of another method") << "Win32_Process" << "Create" << "Terminate" << "" << ""
                                              << WBEM_E_INVALID_METHOD_PARAMETERS << QVariant();
    // GetOwner asks about one process, so a class path is refused, while the same method with the
    // path of an existing process succeeds below.
    QTest::newRow("instance method on the class") << "Win32_Process" << "GetOwner" << "" << "" << ""
                                                  << WBEM_E_INVALID_OPERATION << QVariant();
    QTest::newRow("instance method, no instance") << "Win32_Process.Handle=\"0\"" << "GetOwner" << "" << "" << ""
                                                  << WBEM_E_NOT_FOUND << QVariant();
    QTest::newRow("method without inputs") << "Win32_Process.Handle=\"%1\"" << "GetOwner" << "" << "" << ""
                                           << WBEM_S_NO_ERROR << QVariant(0);
    // A null input object and an empty command line end in the same ReturnValue.
    QTest::newRow("create without inputs") << "Win32_Process" << "Create" << "" << "" << "" << WBEM_S_NO_ERROR
                                           << QVariant(21);
    QTest::newRow("create, empty command line") << "Win32_Process" << "Create" << "Create" << "" << ""
                                                << WBEM_S_NO_ERROR << QVariant(21);
    QTest::newRow("create, no such program") << "Win32_Process" << "Create" << "Create"
                                             << "/nonexistent/program --flag" << "" << WBEM_S_NO_ERROR << QVariant(9);
    QTest::newRow("create, not on the path") << "Win32_Process" << "Create" << "Create"
                                             << "no-such-program-anywhere" << "" << WBEM_S_NO_ERROR << QVariant(9);
    // The file exists but cannot be run, and that gives another ReturnValue than a file that is
    // missing.
    QTest::newRow("create, not a program") << "Win32_Process" << "Create" << "Create" << "/etc/passwd" << ""
                                           << WBEM_S_NO_ERROR << QVariant(2);
    // The program itself can be found, so only the missing folder can make this one fail.
    QTest::newRow("create, no such directory") << "Win32_Process" << "Create" << "Create" << "true"
                                               << "/nonexistent/folder" << WBEM_S_NO_ERROR << QVariant(9);
}

void tst_Com::methods()
{
    QFETCH(QString, path);
    QFETCH(QString, method);
    QFETCH(QString, inputsOf);
    QFETCH(QString, commandLine);
    QFETCH(QString, directory);
    QFETCH(HRESULT, expected);
    QFETCH(QVariant, returnValue);

    Ref<IWbemClassObject> in;
    if (!inputsOf.isEmpty()) {
        Ref<IWbemClassObject> definition;
        const Text className(QStringLiteral("Win32_Process"));
        QCOMPARE(m_services->GetObject(className, 0, nullptr, definition.out(), nullptr), WBEM_S_NO_ERROR);
        Ref<IWbemClassObject> signature;
        const std::wstring wide = inputsOf.toStdWString();
        QCOMPARE(definition->GetMethod(wide.c_str(), 0, signature.out(), nullptr), WBEM_S_NO_ERROR);
        QCOMPARE(signature->SpawnInstance(0, in.out()), WBEM_S_NO_ERROR);
        if (inputsOf == QLatin1String("Create")) {
            QCOMPARE(putString(in.get(), L"CommandLine", commandLine), WBEM_S_NO_ERROR);
            // The column holds an empty string, which putString() would put as such. A null
            // QString makes it NULL, meaning that no folder was given.
            QCOMPARE(putString(in.get(), L"CurrentDirectory", directory.isEmpty() ? QString() : directory),
                     WBEM_S_NO_ERROR);
        }
    }
    Ref<IWbemClassObject> out;
    QCOMPARE(execMethod(withPid(path), method, in.get(), out.out()), expected);
    // A failed call must leave no output object, even though one was asked for.
    QCOMPARE(out.get() != nullptr, SUCCEEDED(expected));
    if (out.get()) {
        VARTYPE vt = VT_EMPTY;
        QCOMPARE(valueOf(out.get(), QStringLiteral("ReturnValue"), &vt), returnValue);
        QCOMPARE(int(vt), int(VT_I4));
        QCOMPARE(valueOf(out.get(), QStringLiteral("__CLASS")), QVariant(QStringLiteral("__PARAMETERS")));
        if (method == QLatin1String("GetOwner"))
            QCOMPARE(valueOf(out.get(), QStringLiteral("User")).toString(), currentUser().section('\\', 1));
    }
}

void tst_Com::createProcess()
{
    Ref<IWbemClassObject> definition;
    const Text className(QStringLiteral("Win32_Process"));
    QCOMPARE(m_services->GetObject(className, 0, nullptr, definition.out(), nullptr), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> signature;
    Ref<IWbemClassObject> outSignature;
    QCOMPARE(definition->GetMethod(L"Create", 0, signature.out(), outSignature.out()), WBEM_S_NO_ERROR);
    QCOMPARE(names(signature.get(), WBEM_FLAG_NONSYSTEM_ONLY),
             (QStringList{QStringLiteral("CommandLine"), QStringLiteral("CurrentDirectory")}));
    QCOMPARE(names(outSignature.get(), WBEM_FLAG_NONSYSTEM_ONLY),
             (QStringList{QStringLiteral("ProcessId"), QStringLiteral("ReturnValue")}));
    Ref<IWbemClassObject> missing;
    // An unknown method is an error, whereas a method without inputs succeeds and gives no
    // signature, as the GetOwner call below shows.
    QCOMPARE(definition->GetMethod(L"Nothing", 0, missing.out(), nullptr), WBEM_E_NOT_FOUND);
    Ref<IWbemClassObject> noInputs;
    QCOMPARE(definition->GetMethod(L"GetOwner", 0, noInputs.out(), nullptr), WBEM_S_NO_ERROR);
    QVERIFY(!noInputs.get());

    Ref<IWbemClassObject> in;
    QCOMPARE(signature->SpawnInstance(0, in.out()), WBEM_S_NO_ERROR);
    // The quotes are there to be removed: the command line read back further down must end in 300
    // without them.
    QCOMPARE(putString(in.get(), L"CommandLine", QStringLiteral("sleep \"300\"")), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> out;
    QCOMPARE(execMethod(QStringLiteral("Win32_Process"), QStringLiteral("Create"), in.get(), out.out()),
             WBEM_S_NO_ERROR);
    QCOMPARE(valueOf(out.get(), QStringLiteral("ReturnValue")), QVariant(0));
    const qint64 pid = valueOf(out.get(), QStringLiteral("ProcessId")).toLongLong();
    // Has to hold before the guard below is set up, because kill() with 0 or a negative number
    // signals whole groups of processes.
    QVERIFY(pid > 0);
    // If a later check fails, the program would otherwise go on sleeping for five minutes.
    auto kill = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    // A real process, listed by the provider with its command line.
    QVERIFY(processRunning(pid));
    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(QStringLiteral("SELECT CommandLine, Name FROM Win32_Process WHERE ProcessId = %1").arg(pid),
                       &objects),
             WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(valueOf(objects.first(), QStringLiteral("Name")), QVariant(QStringLiteral("sleep")));
    QVERIFY(valueOf(objects.first(), QStringLiteral("CommandLine")).toString().endsWith(QLatin1String(" 300")));
    release(&objects);

    // Ended through the instance's own method.
    Ref<IWbemClassObject> terminated;
    QCOMPARE(execMethod(QStringLiteral("Win32_Process.Handle=\"%1\"").arg(pid), QStringLiteral("Terminate"), nullptr,
                        terminated.out()),
             WBEM_S_NO_ERROR);
    QCOMPARE(valueOf(terminated.get(), QStringLiteral("ReturnValue")), QVariant(0));
    // The end of the process may take a moment after the method has returned. A zombie already
    // counts as ended here.
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 30000);
}

void tst_Com::createProcessInDirectory()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Ref<IWbemClassObject> definition;
    const Text className(QStringLiteral("Win32_Process"));
    QCOMPARE(m_services->GetObject(className, 0, nullptr, definition.out(), nullptr), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> signature;
    QCOMPARE(definition->GetMethod(L"Create", 0, signature.out(), nullptr), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> in;
    QCOMPARE(signature->SpawnInstance(0, in.out()), WBEM_S_NO_ERROR);
    // Arguments reach the program as they were quoted; the folder is its working folder.
    QCOMPARE(putString(in.get(), L"CommandLine", QStringLiteral("sh -c \"pwd > 'where it ran'\"")), WBEM_S_NO_ERROR);
    // The redirection in the command names a file without a folder, so the file appears in this
    // folder only if the process really starts there.
    QCOMPARE(putString(in.get(), L"CurrentDirectory", folder.path()), WBEM_S_NO_ERROR);
    Ref<IWbemClassObject> out;
    QCOMPARE(execMethod(QStringLiteral("Win32_Process"), QStringLiteral("Create"), in.get(), out.out()),
             WBEM_S_NO_ERROR);
    QCOMPARE(valueOf(out.get(), QStringLiteral("ReturnValue")), QVariant(0));
    QFile written(folder.filePath(QStringLiteral("where it ran")));
    // Waits for content and not for the file alone, since the shell creates the file before pwd
    // has written to it.
    QTRY_VERIFY_WITH_TIMEOUT(written.size() > 0, 30000);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The temporary folder may be reached through a link, so its resolved path is what gets
    // compared with the output of pwd.
    QCOMPARE(QString::fromLocal8Bit(written.readAll()).trimmed(), QFileInfo(folder.path()).canonicalFilePath());
}

void tst_Com::putInstance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("flags");
    QTest::addColumn<HRESULT>("expected");

    const QString user = currentUser();
    // Root may write system variables and those of other users. The last two rows therefore expect
    // a different status depending on who runs the test.
    const bool administrator = ::geteuid() == 0;
    QTest::newRow("update existing") << "Alpha" << user << "changed" << int(WBEM_FLAG_UPDATE_ONLY) << WBEM_S_NO_ERROR;
    QTest::newRow("update, other case") << "ALPHA" << user << "changed" << int(WBEM_FLAG_UPDATE_ONLY)
                                        << WBEM_S_NO_ERROR;
    QTest::newRow("update missing") << "Missing" << user << "x" << int(WBEM_FLAG_UPDATE_ONLY) << WBEM_E_NOT_FOUND;
    QTest::newRow("create existing") << "Alpha" << user << "x" << int(WBEM_FLAG_CREATE_ONLY)
                                     << WBEM_E_ALREADY_EXISTS;
    // Gamma does not exist yet, so this takes the create path. It stays in the store afterwards,
    // like other variables these rows create.
    QTest::newRow("create or update") << "Gamma" << user << "3" << int(WBEM_FLAG_CREATE_OR_UPDATE) << WBEM_S_NO_ERROR;
    // 3 is UPDATE_ONLY (1) and CREATE_ONLY (2) together, which contradict each other.
    QTest::newRow("both flags") << "Alpha" << user << "x" << 3 << WBEM_E_INVALID_PARAMETER;
    // A null QString becomes NULL in putString(), and a key without a value is refused. The next
    // row does the same for the value.
    QTest::newRow("no name") << QString() << user << "x" << 0 << WBEM_E_ILLEGAL_NULL;
    QTest::newRow("no value") << "Alpha" << user << QString() << 0 << WBEM_E_ILLEGAL_NULL;
    QTest::newRow("equal sign in the name") << "A=B" << user << "x" << 0 << WBEM_E_INVALID_PARAMETER;
    QTest::newRow("system variable") << "Shared" << "<SYSTEM>" << "x" << 0
                                     << (administrator ? WBEM_S_NO_ERROR : WBEM_E_ACCESS_DENIED);
    QTest::newRow("another user's variable") << "Alpha" << "OTHER\\someone" << "x" << 0
                                             << (administrator ? WBEM_S_NO_ERROR : WBEM_E_ACCESS_DENIED);
}

void tst_Com::putInstance()
{
    QFETCH(QString, name);
    QFETCH(QString, user);
    QFETCH(QString, value);
    QFETCH(int, flags);
    QFETCH(HRESULT, expected);

    Ref<IWbemCallResult> callResult;
    QCOMPARE(putVariable(name, user, value, flags), expected);
    if (SUCCEEDED(expected)) {
        QVector<IWbemClassObject *> objects;
        QCOMPARE(execQuery(QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = '%1' AND UserName = '%2'")
                               .arg(name, QString(user).replace(QLatin1String("\\"), QLatin1String("\\\\"))),
                           &objects),
                 WBEM_S_NO_ERROR);
        // Exactly one also for the row that writes ALPHA: the update has to reach the existing
        // Alpha and not add a second variable.
        QCOMPARE(objects.size(), 1);
        QCOMPARE(valueOf(objects.first(), QStringLiteral("VariableValue")), QVariant(value));
        // Not put by the test: the provider derives it from the user name, with <SYSTEM> standing
        // for a system variable.
        QCOMPARE(valueOf(objects.first(), QStringLiteral("SystemVariable")),
                 QVariant(user == QLatin1String("<SYSTEM>")));
        release(&objects);
    }
    // The fixture's variables stay as they were for the other tests.
    putVariable(QStringLiteral("Alpha"), currentUser(), QStringLiteral("1"), WBEM_FLAG_UPDATE_ONLY);
}

void tst_Com::environmentSharedWithOtherProcesses()
{
    // Read-only classes, a projection and a class are refused.
    QVector<IWbemClassObject *> objects;
    QCOMPARE(execQuery(QStringLiteral("SELECT * FROM Win32_Process WHERE ProcessId = %1").arg(::getpid()), &objects),
             WBEM_S_NO_ERROR);
    // The object is complete, but processes cannot be stored, so the refusal comes from the class
    // and not from the object's contents.
    QCOMPARE(m_services->PutInstance(objects.first(), 0, nullptr, nullptr), WBEM_E_PROVIDER_NOT_CAPABLE);
    release(&objects);
    // Objects read with only VariableValue carry no keys, so it would be unknown which variable to
    // update.
    QCOMPARE(execQuery(QStringLiteral("SELECT VariableValue FROM Win32_Environment"), &objects), WBEM_S_NO_ERROR);
    QCOMPARE(m_services->PutInstance(objects.first(), 0, nullptr, nullptr), static_cast<HRESULT>(0x8004100FL));
    release(&objects);

    // Written here, read there; written there, read here.
    QCOMPARE(putVariable(QStringLiteral("Shared"), currentUser(), QStringLiteral("from the test"), 0),
             WBEM_S_NO_ERROR);
    // Run as root, putInstance() leaves a system variable that is also called Shared. The second
    // condition keeps it out, so that one object is found.
    const QString query = QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Shared' AND UserName <> '<SYSTEM>'");
    QCOMPARE(runHelper({QStringLiteral("query"), query, QStringLiteral("VariableValue")}),
             QStringLiteral("from the test"));
    // Starts at -1, which stays if the helper does not finish, so a timeout does not pass as
    // success.
    int exitCode = -1;
    runHelper({QStringLiteral("put"), QStringLiteral("Shared"), QStringLiteral("from the helper")}, &exitCode);
    QCOMPARE(exitCode, 0);
    // The query must see what the other process has just written, so an earlier state kept in this
    // process would not do.
    QCOMPARE(execQuery(query, &objects), WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(valueOf(objects.first(), QStringLiteral("VariableValue")), QVariant(QStringLiteral("from the helper")));

    // An object read before is updated in place through PutInstance.
    QCOMPARE(putString(objects.first(), L"VariableValue", QStringLiteral("updated")), WBEM_S_NO_ERROR);
    // Possible because the object came from SELECT * and has its keys. UPDATE_ONLY makes sure that
    // the existing variable is changed and no new one made.
    QCOMPARE(m_services->PutInstance(objects.first(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr), WBEM_S_NO_ERROR);
    release(&objects);
    QCOMPARE(runHelper({QStringLiteral("query"), query, QStringLiteral("VariableValue")}), QStringLiteral("updated"));
}

void tst_Com::likeOverLongValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("count");

    // 1 << 20 is 1,048,576 characters.
    const QString run(1 << 20, QLatin1Char('a'));
    // 4003 characters, just under the limit of 4096. Trying the pattern afresh at each position of
    // the value would cost about 1,048,576 times 4000, or some 4.2 thousand million, comparisons
    // for each term.
    const QString nearly = QStringLiteral("VariableValue LIKE '%") + QString(4000, QLatin1Char('a')) + "b%'";
    // Each term meets a near match at every character of the value.
    QTest::newRow("near matches everywhere, many times over")
        << run << repeated(nearly, QStringLiteral(" OR "), 24) << 0;
    // Capital letters in the pattern against small ones in the value, so the long comparison also
    // has to ignore case.
    QTest::newRow("match at the very end")
        << run + "b" << "VariableValue LIKE '%" + QString(4000, QLatin1Char('A')) + "b'" << 1;
    // The set takes the x, the underscore the first a, the percent sign the remaining ones, then
    // [^a] takes y and the last underscore z.
    QTest::newRow("sets and single characters around a run")
        << "x" + run + "yz" << QStringLiteral("VariableValue LIKE '[w-x]_%[^a]_'") << 1;
    // The pattern is fixed to the end of the value, where c meets b, so there is no match despite
    // the long run before it.
    QTest::newRow("last character unlike the pattern's")
        << run + "c" << "VariableValue LIKE '%" + QString(4000, QLatin1Char('a')) + "b'" << 0;
}

// A long value against a long pattern: the match takes time in proportion to
// their lengths, never to their product.
void tst_Com::likeOverLongValue()
{
    QFETCH(QString, value);
    QFETCH(QString, condition);
    QFETCH(int, count);

    // The store is put back after each row. Otherwise the next row's CREATE_ONLY would find Long
    // already there and fail.
    const QByteArray before = readFile(environmentStore());
    const auto restore = qScopeGuard([&before] { QVERIFY(writeFile(environmentStore(), before)); });
    QCOMPARE(putVariable(QStringLiteral("Long"), currentUser(), value, WBEM_FLAG_CREATE_ONLY), WBEM_S_NO_ERROR);
    QVector<IWbemClassObject *> objects;
    // The name keeps the other variables out of the count. The parentheses are needed because the
    // condition may contain OR, which binds more loosely than AND.
    QCOMPARE(execQuery(QStringLiteral("SELECT Name FROM Win32_Environment WHERE Name = 'Long' AND (%1)").arg(condition),
                       &objects),
             WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), count);
    release(&objects);
}

void tst_Com::damagedEnvironmentStore_data()
{
    QTest::addColumn<QByteArray>("content");
    // If set, the content goes into a file elsewhere and the store's path becomes a link to it.
    QTest::addColumn<bool>("asLink");

    QTest::newRow("cut off") << QByteArray("[{\"name\": \"Alpha\", \"us") << false;
    QTest::newRow("an object, not a list") << QByteArray("{\"name\": \"Alpha\"}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The length is given because the data starts with a zero byte and would otherwise count as
    // empty.
    QTest::newRow("binary") << QByteArray("\0\xff\xfe[\x01\x02", 6) << false;
    // The content is a well-formed empty list, so it is the link itself that must cause the
    // refusal.
    QTest::newRow("link to a store elsewhere") << QByteArray("[]") << true;
}

// A store that cannot be read reads as empty and refuses writes: the
// variables it may still hold are not lost to the next write.
void tst_Com::damagedEnvironmentStore()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asLink);

    // Declared before the guard, so it is destroyed after it: the link is gone from the store's
    // place before the folder it points into is deleted.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("variables.json"));
    const QByteArray before = readFile(environmentStore());
    const auto restore = qScopeGuard([&before] {
        // The store's path may be a link at this point. Removing it first brings the store back as
        // a plain file instead of writing through to the target.
        QFile::remove(environmentStore());
        QVERIFY(writeFile(environmentStore(), before));
    });
    QVERIFY(QFile::remove(environmentStore()));
    if (asLink) {
        QVERIFY(writeFile(target, content));
        QVERIFY(QFile::link(target, environmentStore()));
    } else {
        QVERIFY(writeFile(environmentStore(), content));
    }

    // Flags 0 would normally create the variable. Here the write has to fail, since saving would
    // replace content that could not be read.
    QCOMPARE(putVariable(QStringLiteral("Delta"), currentUser(), QStringLiteral("4"), 0), WBEM_E_FAILED);
    QVector<IWbemClassObject *> objects;
    // Reading is more lenient than writing: the query succeeds and finds nothing.
    QCOMPARE(execQuery(QStringLiteral("SELECT * FROM Win32_Environment"), &objects), WBEM_S_NO_ERROR);
    QCOMPARE(objects.size(), 0);
    release(&objects);
    // The refused write must not have put a plain file in place of the link.
    QCOMPARE(QFileInfo(environmentStore()).isSymLink(), asLink);
    // The bytes must be the same as before, and for a link this is checked in the file it points
    // to.
    QCOMPARE(readFile(asLink ? target : environmentStore()), content);
}

// Runs with a QCoreApplication and without a display, which is enough for QProcess and the timed
// waits.
QTEST_GUILESS_MAIN(tst_Com)
#include "tst_com.moc"
