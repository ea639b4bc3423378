/*
 * Exercises Wmi, WmiObject and Convertor against a simulated WMI store under the platform root.
 * initTestCase() seeds three Win32_Environment variables through raw COM calls; the tests then
 * connect a Wmi client of their own, query it and read, update or call methods on what comes back.
 * The last group converts values between QVariant and VARIANT in both directions. After each test
 * and data row cleanup() demands that no COM object or allocation is alive and that the thread has
 * left COM. update() puts the store back, because other tests count and compare the seeded
 * variables.
 */
#include "../support/comstate.h"
#include "../support/files.h"
#include "../support/logcapture.h"
#include "../support/smalldisk.h"

#include <zpcore/core/convertor.h>
#include <zpcore/core/wmi.h>
#include <zpcore/core/wmiobject.h>
#include <zpcore/platform/platformroot.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <string>

#include <pwd.h>
#include <unistd.h>

using ZPCore::Convertor;
using ZPCore::Wmi;
using ZPCore::WmiObject;

namespace {

// In upper case because readerOnHardwareClasses() compares it with an upper-cased __NAMESPACE.
const QString cimv2 = QStringLiteral("ROOT\\CIMV2");

// State of the thread before the client connects. With NoApartment the test makes no
// CoInitializeEx call of its own.
enum Apartment { NoApartment, SingleThreaded, MultiThreaded };

QString currentUser()
{
    const struct passwd *account = ::getpwuid(::geteuid());
    return QSysInfo::machineHostName().toUpper() + QLatin1Char('\\')
        + (account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid()));
}

// The length is passed along, so text with embedded nulls stays whole and empty text gives a BSTR
// of length 0. The caller owns the result and frees it with SysFreeString() or by clearing the
// VARIANT that holds it.
BSTR bstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// The names an object gives for all its properties, in WMI's order, read
// straight from the object.
QStringList propertyNames(IWbemClassObject *object)
{
    QStringList names;
    SAFEARRAY *array = nullptr;
    if (FAILED(object->GetNames(nullptr, WBEM_FLAG_ALWAYS, nullptr, &array)))
        return names;
    // Starting bounds of 0 and -1 make the loop run zero times if the real ones cannot be read.
    // Both bounds are inclusive: three names run from 0 to 2.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        BSTR name = nullptr;
        // This hands out a copy of the string, which is why each pass frees it. The array's own
        // strings go with SafeArrayDestroy below.
        SafeArrayGetElement(array, &i, &name);
        names.append(QString::fromWCharArray(name, int(SysStringLen(name))));
        SysFreeString(name);
    }
    SafeArrayDestroy(array);
    return names;
}

// Stores a variable of the simulated machine's environment through WMI itself.
HRESULT putVariable(IWbemServices *services, const QString &name, const QString &value, LONG flags)
{
    BSTR className = bstr(QStringLiteral("Win32_Environment"));
    IWbemClassObject *definition = nullptr;
    HRESULT status = services->GetObject(className, 0, nullptr, &definition, nullptr);
    SysFreeString(className);
    if (FAILED(status))
        return false;
    IWbemClassObject *instance = nullptr;
    // The class definition serves as the template for the new instance and is released right
    // after, whether or not the spawn worked.
    status = definition->SpawnInstance(0, &instance);
    definition->Release();
    if (FAILED(status))
        return false;
    // Name and UserName together form the key of Win32_Environment, so the user must be the same
    // one for a later update to find the variable.
    const QPair<const wchar_t *, QString> properties[] = {
        {L"Name", name}, {L"UserName", currentUser()}, {L"VariableValue", value}};
    for (const auto &property : properties) {
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = bstr(property.second);
        instance->Put(property.first, 0, &text, 0);
        // Put has taken its own copy, so the string can be freed in the same pass.
        VariantClear(&text);
    }
    // flags chooses between creating and updating: WBEM_FLAG_CREATE_ONLY refuses a key that
    // exists, WBEM_FLAG_UPDATE_ONLY one that does not. The status is passed on unchanged, which
    // lets fullDisk() compare the exact code.
    status = services->PutInstance(instance, flags, nullptr, nullptr);
    instance->Release();
    return status;
}

bool createVariable(IWbemServices *services, const QString &name, const QString &value)
{
    return SUCCEEDED(putVariable(services, name, value, WBEM_FLAG_CREATE_ONLY));
}

// The services of the local namespace, with COM entered on the thread.
IWbemServices *connectServices()
{
    IWbemLocator *locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<LPVOID *>(&locator))))
        return nullptr;
    BSTR resource = bstr(cimv2);
    IWbemServices *services = nullptr;
    const HRESULT status = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    // String and locator are dropped before the status is looked at, so success and failure both
    // release them. The services pointer carries a reference of its own, which the caller must
    // release.
    SysFreeString(resource);
    locator->Release();
    return SUCCEEDED(status) ? services : nullptr;
}

// Values of one property of every variable, by variable name, read through a client of their own.
QMap<QString, QString> storedVariables()
{
    QMap<QString, QString> values;
    // A separate client shows what was stored, not what an object in a test still holds in memory.
    // result is declared later than wmi and so is destroyed first, while the client is still
    // there. A failed connect or query gives an empty map.
    Wmi wmi;
    if (!wmi.connect(cimv2))
        return values;
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")));
    if (!result)
        return values;
    for (const QVariantMap &variable : result->reader(false, false))
        values.insert(variable.value(QStringLiteral("Name")).toString(),
                      variable.value(QStringLiteral("VariableValue")).toString());
    return values;
}

// A VARIANT the test builds with the platform's own calls, freed with it.
struct TestVariant
{
    TestVariant() { VariantInit(&value); }
    ~TestVariant() { VariantClear(&value); }
    // A copy would share the string or array pointer, and both destructors would then free it.
    TestVariant(const TestVariant &) = delete;
    TestVariant &operator=(const TestVariant &) = delete;
    VARIANT value;
};

// Builds a one-dimensional array of the element type from the values.
SAFEARRAY *makeArray(VARTYPE type, const QVariantList &values)
{
    // The lower bound is 0, so the loop index is also the array index. An empty list gives an
    // array without elements.
    SAFEARRAY *array = SafeArrayCreateVector(type, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i) {
        const QVariant &value = values.at(int(i));
        // Room for one number in the width of the element type. SafeArrayPutElement copies as many
        // bytes as an element has, so the member written must match the type exactly.
        union {
            CHAR c;
            BYTE b;
            SHORT s;
            USHORT us;
            LONG l;
            ULONG ul;
            LONGLONG ll;
            ULONGLONG ull;
            FLOAT f;
            DOUBLE d;
            VARIANT_BOOL vb;
        } element;
        void *data = &element;
        BSTR text = nullptr;
        VARIANT variant;
        VariantInit(&variant);
        switch (type) {
        case VT_I1: element.c = CHAR(value.toInt()); break;
        case VT_UI1: element.b = BYTE(value.toUInt()); break;
        case VT_I2: element.s = SHORT(value.toInt()); break;
        case VT_UI2: element.us = USHORT(value.toUInt()); break;
        case VT_I4: element.l = value.toInt(); break;
        case VT_UI4: element.ul = value.toUInt(); break;
        case VT_I8: element.ll = value.toLongLong(); break;
        case VT_UI8: element.ull = value.toULongLong(); break;
        case VT_R4: element.f = value.toFloat(); break;
        case VT_R8:
        case VT_DATE: element.d = value.toDouble(); break;
        // VARIANT_TRUE is -1, all bits set, so the bool cannot be stored as its own 1.
        case VT_BOOL: element.vb = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_BSTR:
            text = bstr(value.toString());
            // For strings SafeArrayPutElement expects the BSTR itself; for the other types here it
            // expects a pointer to the value.
            data = text;
            break;
        case VT_VARIANT:
            variant.vt = VT_BSTR;
            variant.bstrVal = bstr(value.toString());
            data = &variant;
            break;
        default: break;
        }
        // The array keeps its own copy of strings and VARIANTs, so both are freed in each pass.
        // For number types text is null and variant is empty, and the two calls below do nothing.
        SafeArrayPutElement(array, &i, data);
        SysFreeString(text);
        VariantClear(&variant);
    }
    return array;
}

// Local time, because a VT_DATE carries no time zone and the conversion is expected to read it as
// local.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

} // namespace

// Registers the type for the Apartment column in connect_data(); it has to stand outside the
// anonymous namespace and ahead of that use.
Q_DECLARE_METATYPE(Apartment)

class tst_Wmi : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the test slots in the order declared and pairs each with the slot of the same
    // name plus _data. initTestCase() comes once before them, cleanup() after each function and
    // row.
    void initTestCase();
    void cleanup();

    void connect_data();
    // Hides QObject::connect inside this class, so a signal connection made here would have to be
    // written with the QObject:: prefix.
    void connect();
    void connectTwice();
    void queryBeforeConnect();
    void refusedQuery_data();
    void refusedQuery();
    void emptyResult_data();
    void emptyResult();
    void reader_data();
    void reader();
    void readerOnHardwareClasses_data();
    void readerOnHardwareClasses();
    void scalarAndSingle();
    void executeByPath_data();
    void executeByPath();
    void executeByObject();
    void update_data();
    void update();
    void formatErrorCode_data();
    void formatErrorCode();
    void fullDisk_data();
    void fullDisk();

    void variantToQVariant_data();
    void variantToQVariant();
    void variantToNamedType_data();
    void variantToNamedType();
    void qvariantToVariant_data();
    void qvariantToVariant();
    void mismatchedArray();

private:
    // Lives as long as the test object, so the paths built in executeByPath_data() still point to
    // an existing folder when the rows run.
    QTemporaryDir m_files;
};

void tst_Wmi::initTestCase()
{
    QVERIFY(m_files.isValid());
    // Variables left by an earlier run would make the creation below fail, because it uses
    // WBEM_FLAG_CREATE_ONLY, and would upset the counts of three in the tests.
    QDir(ZPPlatform::platformRoot() + QStringLiteral("/Environment")).removeRecursively();
    // S_OK means this is the first entry on the thread; a repeated entry would give S_FALSE.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        IWbemLocator *locator = nullptr;
        QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<LPVOID *>(&locator)),
                 S_OK);
        BSTR resource = bstr(cimv2);
        IWbemServices *services = nullptr;
        const HRESULT status = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                      &services);
        // Released ahead of the comparison, because QCOMPARE and QVERIFY return from the function
        // when they fail. The same holds for services and created below.
        SysFreeString(resource);
        locator->Release();
        QCOMPARE(status, WBEM_S_NO_ERROR);
        const bool created = createVariable(services, QStringLiteral("Alpha"), QStringLiteral("1"))
            && createVariable(services, QStringLiteral("Beta"), QStringLiteral("two"))
            && createVariable(services, QStringLiteral("Gamma"), QStringLiteral("third value"));
        services->Release();
        QVERIFY(created);
    }
    // Balances the entry above. The tests start from a thread outside COM, and several of them
    // check that the client itself enters and leaves it.
    CoUninitialize();
    QVERIFY(!comInitialized());
}

// Every path gives back every object, string and array it made, and leaves
// the thread's COM as it found it.
void tst_Wmi::cleanup()
{
    // Runs after a failed test too. Both counters must be back at zero, so a Wmi or WmiObject kept
    // beyond its test, for instance in a member, would be reported here.
    QCOMPARE(ZPPlatform::comLiveObjects(), 0L);
    QCOMPARE(ZPPlatform::comLiveAllocations(), 0L);
    QVERIFY(!comInitialized());
}

// Six namespaces times three thread states give 18 rows. Success needs a local namespace that
// exists and a thread that is not multi-threaded, so six rows connect: three spellings of one
// namespace in two thread states.
void tst_Wmi::connect_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<Apartment>("apartment");
    QTest::addColumn<bool>("connected");

    const QPair<QString, bool> nameSpaces[] = {
        {cimv2, true},
        {QStringLiteral("root\\cimv2"), true},
        {QStringLiteral("\\\\.\\root\\cimv2"), true},
        {QStringLiteral("ROOT\\NoSuchNamespace"), false},
        {QString(), false},
        {QStringLiteral("\\\\otherhost\\root\\cimv2"), false},
    };
    const QPair<Apartment, const char *> apartments[] = {{NoApartment, "COM not entered"},
                                                         {SingleThreaded, "thread already single-threaded"},
                                                         {MultiThreaded, "thread in the multi-threaded mode"}};
    for (const auto &nameSpace : nameSpaces) {
        for (const auto &apartment : apartments) {
            QTest::addRow("%s, %s", nameSpace.first.isEmpty() ? "no namespace" : qPrintable(nameSpace.first),
                          apartment.second)
                << nameSpace.first << apartment.first << (nameSpace.second && apartment.first != MultiThreaded);
        }
    }
}

// The client enters COM while it is connected and leaves it as it found it.
void tst_Wmi::connect()
{
    QFETCH(QString, nameSpace);
    QFETCH(Apartment, apartment);
    QFETCH(bool, connected);

    if (apartment != NoApartment)
        QVERIFY(SUCCEEDED(
            CoInitializeEx(nullptr, apartment == SingleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED)));
    {
        Wmi wmi;
        QCOMPARE(wmi.connect(nameSpace), connected);
        // While connected, COM counts as entered. After a failed connect it does so just if the
        // test had entered it, so the client must have taken back its own entry.
        QCOMPARE(comInitialized(), connected || apartment != NoApartment);
        // An unconnected client answers a query with null, so the outcome has to match the
        // connect.
        const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")));
        QCOMPARE(result != nullptr, connected);
    }
    // Result and client are gone with the inner block, so what remains is the test's own entry.
    QCOMPARE(comInitialized(), apartment != NoApartment);
    if (apartment != NoApartment) {
        // One call must be enough to leave. Each successful CoInitializeEx needs its own
        // CoUninitialize, so an entry left over by the client would still show in the check below.
        CoUninitialize();
        QVERIFY(!comInitialized());
    }
}

void tst_Wmi::connectTwice()
{
    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    // A connect that fails also gives up the earlier connection, and COM is left with it.
    QVERIFY(!wmi.connect(QStringLiteral("ROOT\\NoSuchNamespace")));
    QVERIFY(!comInitialized());
    QVERIFY(wmi.connect(cimv2));
    // Connecting over a live connection must not add a COM entry that is never taken back;
    // cleanup() would see the surplus after the client is destroyed.
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")));
    QVERIFY(result);
    QCOMPARE(result->objects().size(), 3);
}

void tst_Wmi::queryBeforeConnect()
{
    Wmi wmi;
    QCOMPARE(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")), nullptr);
    // Starts at 0 so that the check below proves an error code was written even though there was
    // no connection to fail.
    uint code = 0;
    QVariant returnValue(42);
    QVERIFY(!wmi.execute(QStringLiteral("Win32_Process"), QStringLiteral("Win32_Process"), QStringLiteral("Create"),
                         code, {{QStringLiteral("CommandLine"), QStringLiteral("true")}}, returnValue));
    QVERIFY(code != 0);
    QVERIFY(!comInitialized());
}

// These texts must give a null result. That differs from emptyResult_data(), where the query is
// valid, matches nothing and gives a result without objects.
void tst_Wmi::refusedQuery_data()
{
    QTest::addColumn<QString>("wql");

    QTest::newRow("empty text") << QString();
    QTest::newRow("misspelt keyword") << QStringLiteral("SELEC * FROM Win32_Environment");
    QTest::newRow("unknown class") << QStringLiteral("SELECT * FROM Win32_NoSuchClass");
    QTest::newRow("property the class does not have") << QStringLiteral("SELECT Nothing FROM Win32_Environment");
    QTest::newRow("condition without a value") << QStringLiteral("SELECT * FROM Win32_Environment WHERE Name =");
    QTest::newRow("not a query") << QStringLiteral("DELETE FROM Win32_Environment");
    QTest::newRow("unclosed text") << QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Alpha");
}

void tst_Wmi::refusedQuery()
{
    QFETCH(QString, wql);

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    QCOMPARE(wmi.query(wql), nullptr);
}

void tst_Wmi::emptyResult_data()
{
    QTest::addColumn<QString>("wql");

    QTest::newRow("no such name") << QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Nothing'");
    QTest::newRow("no name like it") << QStringLiteral("SELECT Name FROM Win32_Environment WHERE Name LIKE 'zz%'");
    QTest::newRow("conditions that exclude each other")
        << QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Alpha' AND Name = 'Beta'");
}

// A result without objects answers each accessor with its empty form: empty lists and maps, an
// invalid scalar and a refused update.
void tst_Wmi::emptyResult()
{
    QFETCH(QString, wql);

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(wmi.query(wql));
    QVERIFY(result);
    QVERIFY(result->objects().isEmpty());
    // Asked a second time because the first call may already have used up the enumeration; the
    // answer must not change.
    QVERIFY(result->objects().isEmpty());
    for (const bool firstObject : {false, true}) {
        for (const bool firstProperty : {false, true})
            QVERIFY(result->reader(firstObject, firstProperty).isEmpty());
    }
    QVERIFY(result->single().isEmpty());
    QVERIFY(!result->scalar().isValid());
    // Without an object argument update() works on the first object of the result, and there is
    // none here.
    QVERIFY(!result->update({{QStringLiteral("VariableValue"), QStringLiteral("x")}}));
}

// With the first property alone, reading stops after a single entry, so the third row expects one
// map although three objects match. wholeObjects tells whether a map must hold all properties of
// its object.
void tst_Wmi::reader_data()
{
    QTest::addColumn<bool>("firstObjectOnly");
    QTest::addColumn<bool>("firstPropertyOnly");
    QTest::addColumn<int>("maps");
    QTest::addColumn<bool>("wholeObjects");

    QTest::newRow("every object, every property") << false << false << 3 << true;
    QTest::newRow("first object, every property") << true << false << 1 << true;
    QTest::newRow("every object, first property") << false << true << 1 << false;
    QTest::newRow("first object, first property") << true << true << 1 << false;
}

void tst_Wmi::reader()
{
    QFETCH(bool, firstObjectOnly);
    QFETCH(bool, firstPropertyOnly);
    QFETCH(int, maps);
    QFETCH(bool, wholeObjects);

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")));
    QVERIFY(result);
    // The pointers are borrowed from result. The test does not release them, and cleanup() shows
    // that nobody had to.
    const QList<IWbemClassObject *> objects = result->objects();
    QCOMPARE(objects.size(), 3);

    // Set up after connect and query, so it holds the lines of this reader() call alone.
    LogCapture log;
    const QList<QVariantMap> read = result->reader(firstObjectOnly, firstPropertyOnly);
    QCOMPARE(log.messages(), QStringList({QStringLiteral("before Iwbem foreach"), QStringLiteral("after Iwbem foreach")}));
    for (const LogCapture::Record &record : qAsConst(log.records))
        QCOMPARE(record.level, int(Logger::Info));

    QCOMPARE(read.size(), maps);
    const QMap<QString, QString> seeded{{QStringLiteral("Alpha"), QStringLiteral("1")},
                                        {QStringLiteral("Beta"), QStringLiteral("two")},
                                        {QStringLiteral("Gamma"), QStringLiteral("third value")}};
    for (int i = 0; i < read.size(); ++i) {
        const QStringList names = propertyNames(objects.at(i));
        // With a single property, a map of the first property could not be told from a map of the
        // whole object.
        QVERIFY(names.size() > 1);
        const QVariantMap &map = read.at(i);
        if (!wholeObjects) {
            // The first name of the object's array, not the map's smallest key.
            QCOMPARE(map.keys(), QStringList{names.first()});
            continue;
        }
        // A QVariantMap gives its keys in sorted order while propertyNames() keeps WMI's, so the
        // names are sorted before the two are compared.
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(map.keys(), sorted);
        QCOMPARE(map.value(QStringLiteral("__CLASS")).toString(), QStringLiteral("Win32_Environment"));
        const QString name = map.value(QStringLiteral("Name")).toString();
        // Looked up by name, so the test does not depend on the order in which the variables are
        // returned.
        QVERIFY(seeded.contains(name));
        QCOMPARE(map.value(QStringLiteral("VariableValue")).toString(), seeded.value(name));
        QCOMPARE(map.value(QStringLiteral("UserName")).toString(), currentUser());
        QVERIFY(map.value(QStringLiteral("__RELPATH")).toString().startsWith(QLatin1String("Win32_Environment.")));
    }
    // The objects were fetched once: a second reading gives the same from the same objects.
    QCOMPARE(result->reader(firstObjectOnly, firstPropertyOnly), read);
    // Compares the pointers themselves: the objects must be the same ones, not new objects with
    // equal content.
    QCOMPARE(result->objects(), objects);
}

void tst_Wmi::readerOnHardwareClasses_data()
{
    QTest::addColumn<QString>("className");

    for (const char *name : {"Win32_BIOS", "Win32_Processor", "Win32_DiskDrive", "Win32_DisplayConfiguration",
                             "Win32_NetworkAdapter", "Win32_PhysicalMemory"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// One map per object with the system properties among the entries.
void tst_Wmi::readerOnHardwareClasses()
{
    QFETCH(QString, className);

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM ") + className));
    QVERIFY(result);
    const QList<QVariantMap> maps = result->reader(false, false);
    // The index pairs each map with its object below, so the counts must agree first. A class
    // without objects on this machine gives two empty lists.
    QCOMPARE(maps.size(), result->objects().size());
    for (int i = 0; i < maps.size(); ++i) {
        const QVariantMap &map = maps.at(i);
        QCOMPARE(map.value(QStringLiteral("__CLASS")).toString(), className);
        QCOMPARE(map.value(QStringLiteral("__NAMESPACE")).toString().toUpper(), cimv2);
        QVERIFY(map.contains(QStringLiteral("__PATH")));
        // Equal counts mean that each property has an entry, also one whose value is null.
        QCOMPARE(map.size(), propertyNames(result->objects().at(i)).size());
    }
}

// The query names one property, yet the object still carries system properties such as __CLASS.
// scalar() is therefore the first name in WMI's order, taken from the object here, and need not be
// VariableValue.
void tst_Wmi::scalarAndSingle()
{
    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(
        wmi.query(QStringLiteral("SELECT VariableValue FROM Win32_Environment WHERE Name = 'Beta'")));
    QVERIFY(result);
    const QVariantMap single = result->single();
    QCOMPARE(single.value(QStringLiteral("VariableValue")).toString(), QStringLiteral("two"));
    QCOMPARE(single.value(QStringLiteral("__CLASS")).toString(), QStringLiteral("Win32_Environment"));
    const QStringList names = propertyNames(result->objects().first());
    QCOMPARE(result->scalar(), single.value(names.first()));
    QVERIFY(result->scalar().isValid());
}

// called says whether the call itself worked, errorCode is WMI's status and returnValue is what
// the method reported. The rows keep them apart: starting a program that does not exist is a call
// that works, with code 0 and return value 9.
void tst_Wmi::executeByPath_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantMap>("input");
    QTest::addColumn<bool>("called");
    QTest::addColumn<uint>("errorCode");
    QTest::addColumn<QVariant>("returnValue");
    QTest::addColumn<QString>("madeFile");

    const QString process = QStringLiteral("Win32_Process");
    // Names the test process itself, an instance that exists for as long as the test runs.
    const QString self = QStringLiteral("Win32_Process.Handle=\"%1\"").arg(QCoreApplication::applicationPid());
    // A file name of its own for each command, so a file that appears shows which row's command
    // ran.
    const QString created = m_files.filePath(QStringLiteral("created"));
    const QString ignoring = m_files.filePath(QStringLiteral("ignoring"));
    const QString refused = m_files.filePath(QStringLiteral("refused"));
    const QString command = QStringLiteral("CommandLine");

    QTest::newRow("static method by the class's path")
        << process << process << QStringLiteral("Create") << QVariantMap{{command, QStringLiteral("touch ") + created}}
        << true << 0u << QVariant(0) << created;
    QTest::newRow("method's own failure in the return value")
        << process << process << QStringLiteral("Create")
        << QVariantMap{{command, QStringLiteral("/nonexistent/zpcore-program")}} << true << 0u << QVariant(9)
        << QString();
    // The map is sorted, so Bogus comes before CommandLine: a walk in key order meets the unknown
    // name first and must still go on to the known one.
    QTest::newRow("input the method does not take is ignored")
        << process << process << QStringLiteral("Create")
        << QVariantMap{{QStringLiteral("Bogus"), 5}, {command, QStringLiteral("touch ") + ignoring}} << true << 0u
        << QVariant(0) << ignoring;
    QTest::newRow("method without input parameters ignores them")
        << process << self << QStringLiteral("GetOwner") << QVariantMap{{QStringLiteral("Bogus"), 5}} << true << 0u
        << QVariant(0) << QString();
    // A list of strings does not fit the single string the parameter takes. Unlike an unknown
    // name, this stops the call, with WBEM_E_TYPE_MISMATCH.
    QTest::newRow("input the parameter cannot hold fails the call")
        << process << process << QStringLiteral("Create")
        << QVariantMap{{command, QStringList{QStringLiteral("touch"), refused}}} << false << uint(WBEM_E_TYPE_MISMATCH)
        << QVariant() << QString();
    QTest::newRow("unknown method") << process << process << QStringLiteral("NoSuchMethod") << QVariantMap() << false
                                    << uint(WBEM_E_NOT_FOUND) << QVariant() << QString();
    QTest::newRow("unknown class") << QStringLiteral("Win32_NoSuchClass") << QStringLiteral("Win32_NoSuchClass")
                                   << QStringLiteral("Create") << QVariantMap() << false << uint(WBEM_E_NOT_FOUND)
                                   << QVariant() << QString();
    QTest::newRow("path that names no object")
        << process << QStringLiteral("Win32_Process.Handle=\"4294967295\"") << QStringLiteral("GetOwner")
        << QVariantMap() << false << uint(WBEM_E_NOT_FOUND) << QVariant() << QString();
    // GetOwner needs an instance and the class's path names none. The method does exist, so the
    // code differs from the one for an unknown method or object.
    QTest::newRow("instance method by the class's path")
        << process << process << QStringLiteral("GetOwner") << QVariantMap() << false
        << uint(WBEM_E_INVALID_OPERATION) << QVariant() << QString();
}

void tst_Wmi::executeByPath()
{
    QFETCH(QString, className);
    QFETCH(QString, objectPath);
    QFETCH(QString, method);
    QFETCH(QVariantMap, input);
    QFETCH(bool, called);
    QFETCH(uint, errorCode);
    QFETCH(QVariant, returnValue);
    QFETCH(QString, madeFile);

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    // Starts at a number no row expects, so success has to write its 0 as well.
    uint code = 12345;
    QVariant value(QStringLiteral("untouched"));
    QCOMPARE(wmi.execute(className, objectPath, method, code, input, value), called);
    // Both sides go through formatErrorCode(), so a mismatch is printed in hexadecimal.
    QCOMPARE(Wmi::formatErrorCode(code), Wmi::formatErrorCode(errorCode));
    if (called)
        QCOMPARE(value, returnValue);
    // Create returns once the process is started, and touch may still be at work then; hence a
    // wait and not a single look.
    if (!madeFile.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(madeFile), 30000);
}

// A process found by a query, ended through its own object.
void tst_Wmi::executeByObject()
{
    QProcess child;
    // Would run for 300 seconds by itself. Its end within the 30 seconds allowed below therefore
    // comes from Terminate.
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted());

    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(
        wmi.query(QStringLiteral("SELECT * FROM Win32_Process WHERE ProcessId = %1").arg(child.processId())));
    QVERIFY(result);
    QCOMPARE(result->objects().size(), 1);
    // Borrowed from result, which must stay alive through the calls below.
    IWbemClassObject *object = result->objects().first();

    uint code = 12345;
    QVariant value;
    // The failure comes first on purpose of order: code then holds WBEM_E_NOT_FOUND, and the
    // successful call after it must set it back to 0.
    QVERIFY(!wmi.execute(object, QStringLiteral("NoSuchMethod"), code, QVariantMap(), value));
    QCOMPARE(code, uint(WBEM_E_NOT_FOUND));

    QVERIFY(wmi.execute(object, QStringLiteral("GetOwner"), code, QVariantMap(), value));
    QCOMPARE(code, 0u);
    QCOMPARE(value, QVariant(0));

    QVERIFY(wmi.execute(object, QStringLiteral("Terminate"), code, {{QStringLiteral("Reason"), 3}}, value));
    QCOMPARE(code, 0u);
    QCOMPARE(value, QVariant(0));
    QVERIFY(child.waitForFinished(30000));
    // On Unix, QProcess reports a process that was ended by a signal as CrashExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

// An empty objectName means update() is given no object and takes the first of the result.
// betaAfter and gammaAfter are the values in the store afterwards, so each row also shows that the
// variable it did not aim at kept its value.
void tst_Wmi::update_data()
{
    QTest::addColumn<QString>("wql");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("betaAfter");
    QTest::addColumn<QString>("gammaAfter");

    const QString all = QStringLiteral("SELECT * FROM Win32_Environment");
    const QString beta = QStringLiteral("SELECT * FROM Win32_Environment WHERE Name = 'Beta'");
    const QString value = QStringLiteral("VariableValue");

    QTest::newRow("first object of the result set")
        << beta << QString() << QVariantMap{{value, QStringLiteral("changed")}} << true << QStringLiteral("changed")
        << QStringLiteral("third value");
    QTest::newRow("object given") << all << QStringLiteral("Gamma") << QVariantMap{{value, QStringLiteral("3rd")}}
                                  << true << QStringLiteral("two") << QStringLiteral("3rd");
    QTest::newRow("property the object does not have is ignored")
        << beta << QString() << QVariantMap{{QStringLiteral("Nothing"), 1}, {value, QStringLiteral("b")}} << true
        << QStringLiteral("b") << QStringLiteral("third value");
    // Name is part of the key, so a changed name points to a variable that does not exist. An
    // update must be refused then and not create it.
    QTest::newRow("renamed object is not created")
        << beta << QString() << QVariantMap{{QStringLiteral("Name"), QStringLiteral("Delta")}} << false
        << QStringLiteral("two") << QStringLiteral("third value");
    QTest::newRow("no values stores the object as it is")
        << beta << QString() << QVariantMap() << true << QStringLiteral("two") << QStringLiteral("third value");
    // A map cannot be expressed as a VARIANT. The rows from here on expect refusal as a whole,
    // with the stored value left alone.
    QTest::newRow("value without a COM form goes as nothing: not stored")
        << beta << QString() << QVariantMap{{value, QVariantMap{{QStringLiteral("a"), 1}}}} << false
        << QStringLiteral("two") << QStringLiteral("third value");
    QTest::newRow("value the property cannot hold: not stored")
        << beta << QString() << QVariantMap{{value, QStringList{QStringLiteral("x"), QStringLiteral("y")}}} << false
        << QStringLiteral("two") << QStringLiteral("third value");
    // In key order VariableValue comes before __CLASS, since 'V' is 0x56 and '_' is 0x5F. A walk
    // through the map has then already set the new value in memory when the system property is
    // refused, and still nothing may reach the store.
    QTest::newRow("system property refuses the put: nothing stored")
        << beta << QString() << QVariantMap{{QStringLiteral("__CLASS"), QStringLiteral("x")}, {value, QStringLiteral("b")}}
        << false << QStringLiteral("two") << QStringLiteral("third value");
}

void tst_Wmi::update()
{
    QFETCH(QString, wql);
    QFETCH(QString, objectName);
    QFETCH(QVariantMap, values);
    QFETCH(bool, stored);
    QFETCH(QString, betaAfter);
    QFETCH(QString, gammaAfter);

    const QMap<QString, QString> before = storedVariables();
    {
        // Client and objects live in a block of their own, so they are gone before the store is
        // read again.
        Wmi wmi;
        QVERIFY(wmi.connect(cimv2));
        const std::unique_ptr<WmiObject> result(wmi.query(wql));
        QVERIFY(result);
        IWbemClassObject *object = nullptr;
        const QList<QVariantMap> maps = result->reader(false, false);
        // reader() and objects() share one order, so the index of a map leads to its object. With
        // an empty objectName the loop does not start and object stays null.
        for (int i = 0; i < maps.size() && !objectName.isEmpty(); ++i) {
            if (maps.at(i).value(QStringLiteral("Name")).toString() == objectName)
                object = result->objects().at(i);
        }
        // Stops the row when a named variable was not found; a null object would make update()
        // work on the first one instead.
        QCOMPARE(object != nullptr, !objectName.isEmpty());
        QCOMPARE(result->update(values, object), stored);
    }
    const QMap<QString, QString> after = storedVariables();
    // The same names as before, so a refused rename has neither added nor removed a variable.
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(after.value(QStringLiteral("Beta")), betaAfter);
    QCOMPARE(after.value(QStringLiteral("Gamma")), gammaAfter);

    // Back as the other cases expect them.
    Wmi wmi;
    QVERIFY(wmi.connect(cimv2));
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM Win32_Environment")));
    const QList<QVariantMap> maps = result->reader(false, false);
    // Each variable gets the value noted at the start of the row, whether it was changed or not.
    for (int i = 0; i < maps.size(); ++i) {
        const QString name = maps.at(i).value(QStringLiteral("Name")).toString();
        QVERIFY(result->update({{QStringLiteral("VariableValue"), before.value(name)}}, result->objects().at(i)));
    }
}

// Both puts need more room than the store takes up: one adds an entry, the other sets 6000
// characters in place of the three of "old".
void tst_Wmi::fullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<LONG>("flags");

    QTest::newRow("new variable") << QStringLiteral("Delta") << QStringLiteral("new") << LONG(WBEM_FLAG_CREATE_ONLY);
    QTest::newRow("value made longer") << QStringLiteral("Alpha") << QString(6000, QLatin1Char('n'))
                                       << LONG(WBEM_FLAG_UPDATE_ONLY);
}

// A store that cannot be written says why and stays as it was.
void tst_Wmi::fullDisk()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(LONG, flags);

    ZPTest::SmallDisk disk;
    // Where the small disk cannot be mounted, the case is reported as skipped with the reason.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    disk.makePlatformRoot();

    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IWbemServices *services = connectServices();
    // Runs on every way out, failed checks included, and releases the services before COM is left.
    // It captures the pointer by value, so it has to be set up after connectServices() has
    // returned.
    const auto release = qScopeGuard([services] {
        if (services)
            services->Release();
        CoUninitialize();
    });
    QVERIFY(services);
    // Gives the store a file to compare with later and the second row a variable to update.
    QVERIFY(createVariable(services, QStringLiteral("Alpha"), QStringLiteral("old")));
    const QString store = disk.path() + QStringLiteral("/Environment/variables.json");
    const QByteArray stored = readFile(store);
    const QMap<QString, QString> before = storedVariables();
    QCOMPARE(before.value(QStringLiteral("Alpha")), QStringLiteral("old"));
    QVERIFY(disk.fill());

    QCOMPARE(putVariable(services, name, value, flags), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    QCOMPARE(readFile(store), stored);
    // The trailing * and the Hidden filter also catch a temporary file that an unfinished write
    // might leave next to the store.
    QCOMPARE(QDir(disk.path() + QStringLiteral("/Environment")).entryList({QStringLiteral("variables.json*")},
                                                                          QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("variables.json")});
    QCOMPARE(storedVariables(), before);

    disk.release();
    // The very same put must work once there is room. For the new variable this also shows that
    // the refused attempt was not remembered, since WBEM_FLAG_CREATE_ONLY would then refuse it
    // again.
    QCOMPARE(putVariable(services, name, value, flags), WBEM_S_NO_ERROR);
    QMap<QString, QString> after = before;
    after.insert(name, value);
    QCOMPARE(storedVariables(), after);
}

// The texts are hexadecimal with upper-case digits and no padding, so 255 gives 0xFF and 5 gives
// 0x5. 9 is the one exception, with eight digits and a text of its own; 17 gives 0x11, so the two
// remain distinct.
void tst_Wmi::formatErrorCode_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("9, as hosts have always read it") << 9u << QStringLiteral("0x00000011");
    QTest::newRow("5") << 5u << QStringLiteral("0x5");
    QTest::newRow("0") << 0u << QStringLiteral("0x0");
    QTest::newRow("255") << 255u << QStringLiteral("0xFF");
    QTest::newRow("17") << 17u << QStringLiteral("0x11");
    QTest::newRow("10") << 10u << QStringLiteral("0xA");
    QTest::newRow("WBEM_E_NOT_FOUND") << uint(WBEM_E_NOT_FOUND) << QStringLiteral("0x80041002");
    QTest::newRow("largest") << 0xFFFFFFFFu << QStringLiteral("0xFFFFFFFF");
}

void tst_Wmi::formatErrorCode()
{
    QFETCH(uint, code);
    QFETCH(QString, text);

    QCOMPARE(Wmi::formatErrorCode(code), text);
}

// content is what the VARIANT is built from, expected what it must turn into. Signed types up to
// 32 bits become int, unsigned ones uint, 64-bit types qlonglong or qulonglong, and VT_R4 widens
// to double. Several rows sit at the end of a range, such as 4294967295 for VT_UI4, where a wrong
// sign or width would show.
void tst_Wmi::variantToQVariant_data()
{
    QTest::addColumn<int>("vt");
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("VT_EMPTY") << int(VT_EMPTY) << QVariant() << QVariant();
    QTest::newRow("VT_NULL") << int(VT_NULL) << QVariant() << QVariant();
    QTest::newRow("VT_I1") << int(VT_I1) << QVariant(-5) << QVariant(int(-5));
    QTest::newRow("VT_I2") << int(VT_I2) << QVariant(-32768) << QVariant(int(-32768));
    QTest::newRow("VT_I4") << int(VT_I4) << QVariant(-2147483647 - 1) << QVariant(int(-2147483647 - 1));
    QTest::newRow("VT_INT") << int(VT_INT) << QVariant(77) << QVariant(int(77));
    QTest::newRow("VT_UI1") << int(VT_UI1) << QVariant(255u) << QVariant(255u);
    QTest::newRow("VT_UI2") << int(VT_UI2) << QVariant(65535u) << QVariant(65535u);
    QTest::newRow("VT_UI4") << int(VT_UI4) << QVariant(4294967295u) << QVariant(4294967295u);
    QTest::newRow("VT_UINT") << int(VT_UINT) << QVariant(7u) << QVariant(7u);
    QTest::newRow("VT_I8") << int(VT_I8) << QVariant(Q_INT64_C(-9000000000)) << QVariant(qlonglong(-9000000000));
    QTest::newRow("VT_UI8") << int(VT_UI8) << QVariant(Q_UINT64_C(18446744073709551615))
                            << QVariant(qulonglong(Q_UINT64_C(18446744073709551615)));
    // A CY counts ten-thousandths, so 123450000 stands for 12345. The raw count is expected back,
    // not the scaled amount.
    QTest::newRow("VT_CY") << int(VT_CY) << QVariant(Q_INT64_C(123450000)) << QVariant(qlonglong(123450000));
    QTest::newRow("VT_R4") << int(VT_R4) << QVariant(1.5) << QVariant(1.5);
    QTest::newRow("VT_R8") << int(VT_R8) << QVariant(-2.25e100) << QVariant(-2.25e100);
    // A DATE counts days from 30 December 1899, with the time of day as the fraction: 2.5 is 1
    // January 1900 at noon. Below zero the fraction still runs forward from midnight, so -1.25 is
    // day -1, 29 December, at 06:00. Plain subtraction would give 18:00 on the 28th.
    QTest::newRow("VT_DATE epoch") << int(VT_DATE) << QVariant(0.0) << QVariant(local(1899, 12, 30));
    QTest::newRow("VT_DATE noon") << int(VT_DATE) << QVariant(2.5) << QVariant(local(1900, 1, 1, 12));
    QTest::newRow("VT_DATE before the epoch") << int(VT_DATE) << QVariant(-1.25) << QVariant(local(1899, 12, 29, 6));
    QTest::newRow("VT_DATE 2023") << int(VT_DATE) << QVariant(45000.75) << QVariant(local(2023, 3, 15, 18));
    // 1500 of the 86400000 milliseconds in a day. A double holds that fraction just approximately,
    // so the conversion has to round to reach exactly 1.5 seconds.
    QTest::newRow("VT_DATE milliseconds") << int(VT_DATE) << QVariant(45000.0 + 1.0 / 86400000.0 * 1500)
                                          << QVariant(local(2023, 3, 15, 0, 0, 1, 500));
    QTest::newRow("VT_DATE none") << int(VT_DATE) << QVariant(949998.0) << QVariant(QDateTime());
    QTest::newRow("VT_BSTR") << int(VT_BSTR) << QVariant(QStringLiteral("Zepharo \u5ba2\u6237")) << QVariant(
        QStringLiteral("Zepharo \u5ba2\u6237"));
    QTest::newRow("VT_BSTR empty") << int(VT_BSTR) << QVariant(QStringLiteral("")) << QVariant(QString());
    QTest::newRow("VT_BOOL true") << int(VT_BOOL) << QVariant(true) << QVariant(true);
    QTest::newRow("VT_BOOL false") << int(VT_BOOL) << QVariant(false) << QVariant(false);
    // This row and the next three expect an invalid QVariant: error codes, decimals and interface
    // pointers are not converted.
    QTest::newRow("VT_ERROR") << int(VT_ERROR) << QVariant(int(E_FAIL)) << QVariant();
    QTest::newRow("VT_DECIMAL") << int(VT_DECIMAL) << QVariant() << QVariant();
    QTest::newRow("VT_UNKNOWN") << int(VT_UNKNOWN) << QVariant() << QVariant();
    QTest::newRow("VT_DISPATCH") << int(VT_DISPATCH) << QVariant() << QVariant();
    // Strings come back as a QStringList and bytes as a QByteArray, where 0, 127, 128 and 255 give
    // 007f80ff. Arrays of the other types listed become a QVariantList whose elements follow the
    // scalar rules above.
    QTest::newRow("array of VT_BSTR") << int(VT_ARRAY | VT_BSTR)
                                      << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral(""),
                                                               QStringLiteral("\u00e9t\u00e9")})
                                      << QVariant(QStringList{QStringLiteral("a"), QString(),
                                                              QStringLiteral("\u00e9t\u00e9")});
    QTest::newRow("array of VT_UI1") << int(VT_ARRAY | VT_UI1) << QVariant(QVariantList{0, 127, 128, 255})
                                     << QVariant(QByteArray::fromHex("007f80ff"));
    QTest::newRow("array of VT_I4") << int(VT_ARRAY | VT_I4) << QVariant(QVariantList{1, -2, 3})
                                    << QVariant(QVariantList{1, -2, 3});
    QTest::newRow("array of VT_UI2") << int(VT_ARRAY | VT_UI2) << QVariant(QVariantList{1u, 65535u})
                                     << QVariant(QVariantList{1u, 65535u});
    QTest::newRow("array of VT_I8") << int(VT_ARRAY | VT_I8) << QVariant(QVariantList{qlonglong(-1)})
                                    << QVariant(QVariantList{qlonglong(-1)});
    QTest::newRow("array of VT_R8") << int(VT_ARRAY | VT_R8) << QVariant(QVariantList{0.5, -1e-3})
                                    << QVariant(QVariantList{0.5, -1e-3});
    QTest::newRow("array of VT_BOOL") << int(VT_ARRAY | VT_BOOL) << QVariant(QVariantList{true, false})
                                      << QVariant(QVariantList{true, false});
    QTest::newRow("array of VT_DATE") << int(VT_ARRAY | VT_DATE) << QVariant(QVariantList{2.5})
                                      << QVariant(QVariantList{local(1900, 1, 1, 12)});
    QTest::newRow("array of VT_VARIANT") << int(VT_ARRAY | VT_VARIANT)
                                         << QVariant(QVariantList{QStringLiteral("x"), QStringLiteral("y")})
                                         << QVariant(QVariantList{QStringLiteral("x"), QStringLiteral("y")});
    QTest::newRow("empty array") << int(VT_ARRAY | VT_I4) << QVariant(QVariantList()) << QVariant(QVariantList());
    QTest::newRow("VT_I4 by reference") << int(VT_BYREF | VT_I4) << QVariant(-9) << QVariant(-9);
    QTest::newRow("VT_BSTR by reference") << int(VT_BYREF | VT_BSTR) << QVariant(QStringLiteral("ref"))
                                          << QVariant(QStringLiteral("ref"));
    QTest::newRow("VT_VARIANT by reference") << int(VT_BYREF | VT_VARIANT) << QVariant(QStringLiteral("inner"))
                                             << QVariant(QStringLiteral("inner"));
    QTest::newRow("array by reference") << int(VT_BYREF | VT_ARRAY | VT_BSTR)
                                        << QVariant(QVariantList{QStringLiteral("r")})
                                        << QVariant(QStringList{QStringLiteral("r")});
    // Invalid content makes the test body store a null pointer, and the conversion must not read
    // through it.
    QTest::newRow("null reference") << int(VT_BYREF | VT_I4) << QVariant() << QVariant();
}

// Every VARIANT type, built with the platform's own calls.
void tst_Wmi::variantToQVariant()
{
    QFETCH(int, vt);
    QFETCH(QVariant, content);
    QFETCH(QVariant, expected);

    TestVariant arg;
    // What a reference points at lives here, apart from the VARIANT.
    LONG referencedLong = content.toInt();
    BSTR referencedText = nullptr;
    SAFEARRAY *referencedArray = nullptr;
    TestVariant referencedVariant;
    // The mask strips the array and reference bits: VT_ARRAY | VT_BSTR is 0x2008 and leaves 8,
    // which is VT_BSTR.
    const VARTYPE type = VARTYPE(vt) & VT_TYPEMASK;
    // Tested ahead of the array bit, because an array by reference has both bits set and needs a
    // pointer to the array pointer, not the array itself.
    if (vt & VT_BYREF) {
        arg.value.vt = VARTYPE(vt);
        if (vt & VT_ARRAY) {
            referencedArray = makeArray(type, content.toList());
            arg.value.pparray = &referencedArray;
        } else if (type == VT_I4) {
            arg.value.plVal = content.isValid() ? &referencedLong : nullptr;
        } else if (type == VT_BSTR) {
            referencedText = bstr(content.toString());
            arg.value.pbstrVal = &referencedText;
        } else {
            // Used for VT_VARIANT by reference: the outer VARIANT points at this inner one, which
            // holds the text and frees it in its own destructor.
            referencedVariant.value.vt = VT_BSTR;
            referencedVariant.value.bstrVal = bstr(content.toString());
            arg.value.pvarVal = &referencedVariant.value;
        }
    } else if (vt & VT_ARRAY) {
        arg.value.vt = VARTYPE(vt);
        arg.value.parray = makeArray(type, content.toList());
    } else {
        arg.value.vt = VARTYPE(vt);
        switch (vt) {
        case VT_I1: arg.value.cVal = CHAR(content.toInt()); break;
        case VT_I2: arg.value.iVal = SHORT(content.toInt()); break;
        case VT_I4: arg.value.lVal = content.toInt(); break;
        case VT_INT: arg.value.intVal = content.toInt(); break;
        case VT_UI1: arg.value.bVal = BYTE(content.toUInt()); break;
        case VT_UI2: arg.value.uiVal = USHORT(content.toUInt()); break;
        case VT_UI4: arg.value.ulVal = content.toUInt(); break;
        case VT_UINT: arg.value.uintVal = content.toUInt(); break;
        // A CY is a 64-bit integer inside, so both types are written through the same member.
        case VT_I8:
        case VT_CY: arg.value.llVal = content.toLongLong(); break;
        case VT_UI8: arg.value.ullVal = content.toULongLong(); break;
        case VT_R4: arg.value.fltVal = content.toFloat(); break;
        case VT_R8: arg.value.dblVal = content.toDouble(); break;
        case VT_DATE: arg.value.date = content.toDouble(); break;
        case VT_BSTR: arg.value.bstrVal = bstr(content.toString()); break;
        case VT_BOOL: arg.value.boolVal = content.toBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_ERROR: arg.value.scode = content.toInt(); break;
        // A null pointer, so VariantClear has no object to release.
        case VT_UNKNOWN:
        case VT_DISPATCH: arg.value.punkVal = nullptr; break;
        default: break;
        }
    }

    const QVariant converted = Convertor::VARIANTToQVariant(arg.value, "QVariant");
    // Types are compared separately because QVariant's == converts between number types: int 5
    // equals uint 5.
    QCOMPARE(converted.userType(), expected.userType());
    QCOMPARE(converted, expected);

    // Clearing a VARIANT does not free what a reference points at, so the string and the array are
    // freed by hand. In the other cases both are null.
    SysFreeString(referencedText);
    if (referencedArray)
        SafeArrayDestroy(referencedArray);
    // Takes the reference out before arg is cleared. arg was declared first and is destroyed last,
    // after the locals it pointed at.
    if (vt & VT_BYREF)
        arg.value.vt = VT_EMPTY;
}

// A type of 0 stands for no type id, and the name decides; a given id goes before the name, so
// "1.5" with the name int and the id of double gives 1.5. The names that keep the VARIANT's own
// type are "QVariant", the empty one and an unknown one.
void tst_Wmi::variantToNamedType_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("number as text") << QVariant(42) << QByteArray("QString") << 0u << QVariant(QStringLiteral("42"));
    QTest::newRow("text as number") << QVariant(QStringLiteral("17")) << QByteArray("int") << 0u << QVariant(17);
    QTest::newRow("type id before the name") << QVariant(QStringLiteral("1.5")) << QByteArray("int")
                                             << uint(QMetaType::Double) << QVariant(1.5);
    QTest::newRow("QVariant keeps the type") << QVariant(5u) << QByteArray("QVariant") << 0u << QVariant(5u);
    QTest::newRow("empty name keeps the type") << QVariant(true) << QByteArray() << 0u << QVariant(true);
    QTest::newRow("unknown name keeps the type") << QVariant(3) << QByteArray("NoSuchType") << 0u << QVariant(3);
}

void tst_Wmi::variantToNamedType()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, typeName);
    QFETCH(uint, type);
    QFETCH(QVariant, expected);

    TestVariant arg;
    // Built by the opposite conversion without a type name, so typeName and type act in the second
    // step alone.
    QVERIFY(Convertor::QVariantToVARIANT(value, arg.value));
    const QVariant converted = Convertor::VARIANTToQVariant(arg.value, typeName, type);
    QCOMPARE(converted.userType(), expected.userType());
    QCOMPARE(converted, expected);
}

// Each value goes into a VARIANT and back again. vt is the COM type it must take there, and back
// is what reading gives, which can differ from the start in type: short returns as int, ushort as
// uint and float as double.
void tst_Wmi::qvariantToVariant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<int>("vt");
    QTest::addColumn<QVariant>("back");

    const QDateTime when = local(2024, 2, 29, 13, 45, 30, 250);
    QTest::newRow("invalid") << QVariant() << QByteArray() << true << int(VT_EMPTY) << QVariant();
    QTest::newRow("null pointer") << QVariant::fromValue(nullptr) << QByteArray() << true << int(VT_NULL)
                                  << QVariant();
    QTest::newRow("bool") << QVariant(true) << QByteArray() << true << int(VT_BOOL) << QVariant(true);
    QTest::newRow("int") << QVariant(-7) << QByteArray() << true << int(VT_I4) << QVariant(-7);
    // 4000000000 exceeds int, 2 to the 40th exceeds 32 bits and 2 to the 63rd exceeds qlonglong,
    // so a narrower or signed path would change the number in this row and the next two.
    QTest::newRow("uint") << QVariant(4000000000u) << QByteArray() << true << int(VT_UI4) << QVariant(4000000000u);
    QTest::newRow("qlonglong") << QVariant(-(qlonglong(1) << 40)) << QByteArray() << true << int(VT_I8)
                               << QVariant(-(qlonglong(1) << 40));
    QTest::newRow("qulonglong") << QVariant(qulonglong(1) << 63) << QByteArray() << true << int(VT_UI8)
                                << QVariant(qulonglong(1) << 63);
    QTest::newRow("short") << QVariant::fromValue(short(-300)) << QByteArray() << true << int(VT_I2)
                           << QVariant(-300);
    QTest::newRow("ushort") << QVariant::fromValue(ushort(60000)) << QByteArray() << true << int(VT_UI2)
                            << QVariant(60000u);
    QTest::newRow("signed char") << QVariant::fromValue(qint8(-100)) << QByteArray() << true << int(VT_I1)
                                 << QVariant(-100);
    QTest::newRow("uchar") << QVariant::fromValue(uchar(200)) << QByteArray() << true << int(VT_UI1)
                           << QVariant(200u);
    QTest::newRow("double") << QVariant(3.25) << QByteArray() << true << int(VT_R8) << QVariant(3.25);
    QTest::newRow("float") << QVariant(0.5f) << QByteArray() << true << int(VT_R4) << QVariant(0.5);
    QTest::newRow("QString") << QVariant(QStringLiteral("t\u00e9xt")) << QByteArray() << true << int(VT_BSTR)
                             << QVariant(QStringLiteral("t\u00e9xt"));
    QTest::newRow("QChar") << QVariant(QChar(0x5ba2)) << QByteArray() << true << int(VT_BSTR)
                           << QVariant(QStringLiteral("\u5ba2"));
    QTest::newRow("QDateTime") << QVariant(when) << QByteArray() << true << int(VT_DATE) << QVariant(when);
    // The same instant given in another zone. Since a DATE holds no zone, the value must be turned
    // into local time before it is stored.
    QTest::newRow("QDateTime in UTC") << QVariant(when.toUTC()) << QByteArray() << true << int(VT_DATE)
                                      << QVariant(when);
    QTest::newRow("QDate") << QVariant(QDate(1999, 12, 31)) << QByteArray() << true << int(VT_DATE)
                           << QVariant(local(1999, 12, 31));
    // A negative day count with a time of day, the case in which the fraction runs against the
    // sign.
    QTest::newRow("date before the epoch") << QVariant(local(1800, 6, 1, 6)) << QByteArray() << true << int(VT_DATE)
                                           << QVariant(local(1800, 6, 1, 6));
    // Stays a VT_DATE instead of becoming VT_EMPTY, and must be read back as a null QDateTime.
    QTest::newRow("null QDateTime") << QVariant(QDateTime()) << QByteArray() << true << int(VT_DATE)
                                    << QVariant(QDateTime());
    // The length is given because the first byte is 0 and would otherwise end the text at once.
    QTest::newRow("QByteArray") << QVariant(QByteArray("\x00\x01\xfe", 3)) << QByteArray() << true
                                << int(VT_ARRAY | VT_UI1) << QVariant(QByteArray("\x00\x01\xfe", 3));
    QTest::newRow("QStringList") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << QByteArray()
                                 << true << int(VT_ARRAY | VT_BSTR)
                                 << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    // Mixed elements need an array of VARIANTs, each with its own type. The typed lists further
    // down get an array of that one element type.
    QTest::newRow("QVariantList") << QVariant(QVariantList{1, QStringLiteral("two"), true}) << QByteArray() << true
                                  << int(VT_ARRAY | VT_VARIANT)
                                  << QVariant(QVariantList{1, QStringLiteral("two"), true});
    // The inner list is wrapped in a QVariant so that it becomes one element; bare nested braces
    // could be taken as a copy of the inner list.
    QTest::newRow("nested QVariantList") << QVariant(QVariantList{QVariant(QVariantList{1})}) << QByteArray() << true
                                         << int(VT_ARRAY | VT_VARIANT) << QVariant(QVariantList{QVariant(QVariantList{1})});
    QTest::newRow("QList<int>") << QVariant::fromValue(QList<int>{4, 5, 6}) << QByteArray() << true
                                << int(VT_ARRAY | VT_I4) << QVariant(QVariantList{4, 5, 6});
    QTest::newRow("QList<double>") << QVariant::fromValue(QList<double>{0.25}) << QByteArray() << true
                                   << int(VT_ARRAY | VT_R8) << QVariant(QVariantList{0.25});
    QTest::newRow("QVector<uint>") << QVariant::fromValue(QVector<uint>{1u, 2u}) << QByteArray() << true
                                   << int(VT_ARRAY | VT_UI4) << QVariant(QVariantList{1u, 2u});
    // The name sets the element type and each element is converted to it: the text 8 and the
    // double 9.0 both end up as VT_I4.
    QTest::newRow("list named QList<int>") << QVariant(QVariantList{QStringLiteral("8"), 9.0})
                                           << QByteArray("QList<int>") << true << int(VT_ARRAY | VT_I4)
                                           << QVariant(QVariantList{8, 9});
    QTest::newRow("text named int") << QVariant(QStringLiteral("42")) << QByteArray("int") << true << int(VT_I4)
                                    << QVariant(42);
    QTest::newRow("number named QString") << QVariant(12) << QByteArray("QString") << true << int(VT_BSTR)
                                          << QVariant(QStringLiteral("12"));
    QTest::newRow("named QVariant") << QVariant(12) << QByteArray("QVariant") << true << int(VT_I4) << QVariant(12);
    // The remaining rows expect a refusal and an empty VARIANT. One element without a COM form
    // refuses the whole list. An unknown type name is an error in this direction, while
    // variantToNamedType_data() expects reading to keep the type.
    QTest::newRow("map has no COM form") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << QByteArray() << false
                                         << int(VT_EMPTY) << QVariant();
    QTest::newRow("point has no COM form") << QVariant(QPoint(1, 2)) << QByteArray() << false << int(VT_EMPTY)
                                           << QVariant();
    QTest::newRow("list holding a map") << QVariant(QVariantList{QVariantMap()}) << QByteArray() << false
                                        << int(VT_EMPTY) << QVariant();
    QTest::newRow("unknown type name") << QVariant(1) << QByteArray("NoSuchType") << false << int(VT_EMPTY)
                                       << QVariant();
    QTest::newRow("name it cannot become") << QVariant(QVariantMap()) << QByteArray("int") << false << int(VT_EMPTY)
                                           << QVariant();
}

void tst_Wmi::qvariantToVariant()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, typeName);
    QFETCH(bool, converted);
    QFETCH(int, vt);
    QFETCH(QVariant, back);

    TestVariant arg;
    // Preset so that the rows expecting VT_EMPTY prove the type was overwritten, also when the
    // conversion is refused. A VT_I4 owns no memory, so nothing is lost by replacing it.
    arg.value.vt = VT_I4;
    QCOMPARE(Convertor::QVariantToVARIANT(value, arg.value, typeName), converted);
    QCOMPARE(int(arg.value.vt), vt);
    // A SAFEARRAY records its element type itself, and that must agree with the type in the
    // VARIANT; mismatchedArray() covers the case where the two differ.
    if (vt & VT_ARRAY) {
        VARTYPE stored = VT_EMPTY;
        QCOMPARE(SafeArrayGetVartype(arg.value.parray, &stored), S_OK);
        QCOMPARE(int(stored), vt & VT_TYPEMASK);
    }
    // Read back for refused values as well: VT_EMPTY then gives the invalid QVariant those rows
    // expect.
    const QVariant read = Convertor::VARIANTToQVariant(arg.value, "QVariant");
    QCOMPARE(read.userType(), back.userType());
    QCOMPARE(read, back);
}

// A VARIANT whose type says one thing and whose array holds another is read
// as nothing rather than past the array's elements.
void tst_Wmi::mismatchedArray()
{
    TestVariant arg;
    // The VARIANT claims doubles while the array below holds three one-byte elements. Reading
    // three doubles would take 24 bytes from a block of 3.
    arg.value.vt = VT_ARRAY | VT_R8;
    arg.value.parray = makeArray(VT_UI1, QVariantList{1, 2, 3});
    QVERIFY(!Convertor::VARIANTToQVariant(arg.value, "QVariant").isValid());
}

QTEST_GUILESS_MAIN(tst_Wmi)
#include "tst_wmi.moc"
