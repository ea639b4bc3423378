/*
 * Answers WMI calls synchronously: a locator checks the namespace and hands out a services object,
 * which looks up class definitions and turns their rows into class objects and enumerators. Object
 * paths go through resolvePath and, when they carry keys, findInstance; queries are parsed,
 * checked against the class by conditionFits, and then filtered row by row. The services object
 * keeps no state between calls, so each call finds its class and reads its rows afresh. What a
 * class can do depends on the callbacks in its definition: instances, store and invoke.
 */
#include "wbem.h"
#include "wbem_p.h"
#include "wql_p.h"

const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
const IID IID_IEnumWbemClassObject = {0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemCallResult = {0x44ACA675, 0xE8FC, 0x11D0, {0xA0, 0x7C, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};

namespace ZPPlatform {

using namespace Wbem;

namespace {

// System names are tried before the class's own. The origin describes a whole stored object, so a
// condition on a system property sees the full property count even when the query chose fewer. An
// unknown name has index -1, for which value() gives an invalid QVariant.
QVariant propertyValue(const ClassDef &definition, const Row &row, const QString &name)
{
    const int system = systemIndexOf(name);
    if (system >= 0) {
        Origin origin;
        origin.stored = true;
        origin.propertyCount = definition.properties.size();
        return systemValue(system, definition, row, origin);
    }
    return row.value(definition.indexOf(name));
}

// CIM_ILLEGAL (0xFFF) marks an unknown name. It does not contain the array bit 0x2000, so callers
// must test for it before looking at flags.
CIMTYPE propertyType(const ClassDef &definition, const QString &name)
{
    const int system = systemIndexOf(name);
    if (system >= 0)
        return systemProperties[system].type;
    const int index = definition.indexOf(name);
    return index >= 0 ? definition.properties.at(index).type : CIM_ILLEGAL;
}

// A condition must name properties of the class and compare each with a literal of its kind.
bool conditionFits(const Wql::Condition &condition, const ClassDef &definition)
{
    if (condition.left && !conditionFits(*condition.left, definition))
        return false;
    if (condition.right && !conditionFits(*condition.right, definition))
        return false;
    // These kinds have no property of their own; the operands checked above decide.
    if (condition.kind == Wql::Condition::And || condition.kind == Wql::Condition::Or
        || condition.kind == Wql::Condition::Not)
        return true;
    const CIMTYPE type = propertyType(definition, condition.property);
    if (type == CIM_ILLEGAL)
        return false;
    // Other kinds need no more than an existing property, so they are accepted on arrays too,
    // while a comparison with an array is refused below.
    if (condition.kind != Wql::Condition::Compare)
        return true;
    if (type & CIM_FLAG_ARRAY)
        return false;
    const Wql::Literal &literal = condition.value;
    if (isStringType(type))
        return literal.kind == Wql::Literal::String;
    if (condition.op == Wql::Condition::Like)
        return false;
    // Quoted numbers are allowed against properties that are not strings: ' 42 ' passes after
    // trimming, 'abc' makes the query invalid.
    if (literal.kind == Wql::Literal::String) {
        bool numeric = false;
        literal.text.trimmed().toDouble(&numeric);
        return numeric;
    }
    // The literal is not a string here. Boolean and integer properties take any remaining kind;
    // other types, such as reals, need a number.
    return type == CIM_BOOLEAN || isIntegerType(type) || literal.kind == Wql::Literal::Number;
}

// Which key values of a path name which row; -1 when none.
HRESULT findInstance(const ClassDef &definition, const QVector<Row> &rows, const Wql::ObjectPath &path, int *found)
{
    *found = -1;
    // Pairs of column index and wanted value. The index is used unchecked with at(), so every name
    // in a definition's keys must also be one of its properties.
    QVector<QPair<int, QVariant>> wanted;
    if (path.singleValue) {
        // A path with a bare value names no key, which is unambiguous only when the class has
        // exactly one.
        if (definition.keys.size() != 1)
            return WBEM_E_INVALID_OBJECT_PATH;
        wanted.append({definition.indexOf(definition.keys.first()), path.keys.first().second});
    } else {
        if (path.keys.size() != definition.keys.size())
            return WBEM_E_INVALID_OBJECT_PATH;
        for (const auto &key : path.keys) {
            if (!definition.keys.contains(key.first, Qt::CaseInsensitive))
                return WBEM_E_INVALID_OBJECT_PATH;
            wanted.append({definition.indexOf(key.first), key.second});
        }
    }
    for (int i = 0; i < rows.size() && *found < 0; ++i) {
        bool all = true;
        for (const auto &key : wanted) {
            const QVariant &value = rows.at(i).at(key.first);
            // Strings match without case, other types by their text, so a stored 42 matches both
            // 42 and "42". A missing value that is not a string matches nothing, not even an empty
            // text.
            const bool same = value.userType() == QMetaType::QString
                ? value.toString().compare(key.second.toString(), Qt::CaseInsensitive) == 0
                : value.isValid() && value.toString() == key.second.toString();
            all = all && same;
        }
        if (all)
            *found = i;
    }
    return *found >= 0 ? WBEM_S_NO_ERROR : WBEM_E_NOT_FOUND;
}

HRESULT resolvePath(const BSTR text, Wql::ObjectPath *path, ClassDefPtr *definition)
{
    QString prefix;
    if (!text || !Wql::parseObjectPath(fromBstr(text), path, &prefix))
        return WBEM_E_INVALID_OBJECT_PATH;
    // An empty prefix means the current namespace. A failed check becomes an invalid path here,
    // whatever status checkNamespace gave.
    if (!prefix.isEmpty() && FAILED(checkNamespace(prefix)))
        return WBEM_E_INVALID_OBJECT_PATH;
    *definition = findClass(path->className);
    return *definition ? WBEM_S_NO_ERROR : WBEM_E_INVALID_CLASS;
}

class Services final : public ComObject<IWbemServices>
{
public:
    HRESULT GetObject(const BSTR strObjectPath, LONG, IWbemContext *, IWbemClassObject **ppObject,
                      IWbemCallResult **ppCallResult) override
    {
        if (ppObject)
            *ppObject = nullptr;
        if (!ppObject)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        Wql::ObjectPath path;
        ClassDefPtr definition;
        HRESULT status = resolvePath(strObjectPath, &path, &definition);
        // A class that does not exist is not found, as Windows says.
        if (status == WBEM_E_INVALID_CLASS)
            status = WBEM_E_NOT_FOUND;
        if (FAILED(status))
            return finish(status, ppCallResult);
        // Without keys the path names the class itself, so no rows are read.
        if (path.keys.isEmpty()) {
            *ppObject = new ClassObject(definition, true, {}, true);
            return finish(WBEM_S_NO_ERROR, ppCallResult);
        }
        const QVector<Row> rows = definition->instances();
        int found;
        status = findInstance(*definition, rows, path, &found);
        if (SUCCEEDED(status))
            *ppObject = new ClassObject(definition, false, rows.at(found), true);
        return finish(status, ppCallResult);
    }

    HRESULT PutInstance(IWbemClassObject *pInst, LONG lFlags, IWbemContext *,
                        IWbemCallResult **ppCallResult) override
    {
        ClassObject *object = pInst ? ClassObject::from(pInst) : nullptr;
        // The two low flag bits, update only (1) and create only (2), exclude each other: 0x12
        // passes, 0x13 is refused. An object that is not a ClassObject comes back from the cast as
        // null.
        if (!object || object->isClass() || (lFlags & 0x3) == 0x3)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        // A projected object shows just the properties its query chose, so it is not accepted as a
        // whole row to store.
        if (object->isProjected())
            return finish(invalidObject, ppCallResult);
        const ClassDefPtr &definition = object->definition();
        // A class that lists instances but cannot store them is read-only; one with neither
        // callback does not support the operation at all.
        if (!definition->store)
            return finish(definition->instances ? WBEM_E_PROVIDER_NOT_CAPABLE : WBEM_E_INVALID_OPERATION,
                          ppCallResult);
        return finish(definition->store(object->values(), lFlags), ppCallResult);
    }

    HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG, IWbemContext *,
                      IEnumWbemClassObject **ppEnum) override
    {
        if (!ppEnum)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        if (!strQueryLanguage || fromBstr(strQueryLanguage).compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
            return WBEM_E_INVALID_QUERY_TYPE;
        if (!strQuery)
            return WBEM_E_INVALID_PARAMETER;
        Wql::Query query;
        switch (Wql::parseQuery(fromBstr(strQuery), &query)) {
        case Wql::ParseResult::Parsed:
            break;
        case Wql::ParseResult::Invalid:
            return WBEM_E_INVALID_QUERY;
        case Wql::ParseResult::TooComplex:
            return WBEM_E_QUOTA_VIOLATION;
        }
        const ClassDefPtr definition = findClass(query.className);
        if (!definition)
            return WBEM_E_INVALID_CLASS;
        // An empty vector means all properties. Choosing B from A, B, C gives {false, true,
        // false}; choosing system names alone leaves every entry false, which is different from
        // empty.
        QVector<bool> shown;
        if (!query.properties.isEmpty()) {
            shown.fill(false, definition->properties.size());
            for (const QString &name : query.properties) {
                const int index = definition->indexOf(name);
                if (index < 0 && systemIndexOf(name) < 0)
                    return WBEM_E_INVALID_QUERY;
                if (index >= 0)
                    shown[index] = true;
            }
        }
        // Checked before the rows are read, so a condition that does not fit fails even when the
        // class has no instances.
        if (query.where && !conditionFits(*query.where, *definition))
            return WBEM_E_INVALID_QUERY;
        QVector<Row> rows = definition->instances();
        if (query.where) {
            QVector<Row> kept;
            for (const Row &row : rows) {
                // Captures the current row by reference, so it must not outlive this pass of the
                // loop.
                const auto valueOf = [&](const QString &name) { return propertyValue(*definition, row, name); };
                if (Wql::matches(*query.where, valueOf))
                    kept.append(row);
            }
            rows = kept;
        }
        *ppEnum = new Enumerator(definition, rows, shown);
        return WBEM_S_NO_ERROR;
    }

    HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG, IWbemContext *,
                       IWbemClassObject *pInParams, IWbemClassObject **ppOutParams,
                       IWbemCallResult **ppCallResult) override
    {
        if (ppOutParams)
            *ppOutParams = nullptr;
        if (!strObjectPath || !strMethodName)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        Wql::ObjectPath path;
        ClassDefPtr definition;
        HRESULT status = resolvePath(strObjectPath, &path, &definition);
        if (FAILED(status))
            return finish(status, ppCallResult);
        const MethodDef *method = definition->method(fromBstr(strMethodName));
        if (!method || !definition->invoke)
            return finish(WBEM_E_INVALID_METHOD, ppCallResult);
        Row instance;
        // A static method ignores any keys in the path; the others need them to pick the row they
        // run on.
        if (!method->isStatic) {
            if (path.keys.isEmpty())
                return finish(WBEM_E_INVALID_OPERATION, ppCallResult);
            const QVector<Row> rows = definition->instances();
            int found;
            status = findInstance(*definition, rows, path, &found);
            if (FAILED(status))
                return finish(status, ppCallResult);
            instance = rows.at(found);
        }
        // Inputs that are not given stay invalid QVariants, one per declared property.
        Row in(method->in ? method->in->properties.size() : 0);
        if (pInParams && method->in) {
            ClassObject *given = ClassObject::from(pInParams);
            // This compares pointers, not contents: the object must come from this method's own
            // input definition. A definition rebuilt between GetMethod and this call would make
            // valid parameters fail.
            if (!given || given->definition() != method->in)
                return finish(WBEM_E_INVALID_METHOD_PARAMETERS, ppCallResult);
            in = given->values();
        }
        // The row is sized before the call so that invoke can fill it by index. The out definition
        // is used unchecked, so every method needs one, even without results.
        Row out(method->out->properties.size());
        status = definition->invoke(*method, method->isStatic ? nullptr : &instance, in, &out);
        if (FAILED(status))
            return finish(status, ppCallResult);
        // Fits each result to its declared type. Invoke must not lengthen the row, as its index is
        // also used on the out properties.
        for (int i = 0; i < out.size(); ++i)
            out[i] = canonical(out.at(i), method->out->properties.at(i).type);
        if (ppOutParams)
            *ppOutParams = new ClassObject(method->out, false, out, false);
        return finish(WBEM_S_NO_ERROR, ppCallResult);
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemServices; }
};

class Locator final : public ComObject<IWbemLocator>
{
public:
    HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword, const BSTR,
                          LONG, const BSTR, IWbemContext *, IWbemServices **ppNamespace) override
    {
        if (!ppNamespace)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        if (!strNetworkResource)
            return WBEM_E_INVALID_NAMESPACE;
        // The namespace is checked before the credentials, so a wrong namespace is reported first
        // even when a user name is given.
        const HRESULT status = checkNamespace(fromBstr(strNetworkResource));
        if (FAILED(status))
            return status;
        // This machine is always local: other credentials cannot be used.
        if (SysStringLen(strUser) > 0 || SysStringLen(strPassword) > 0)
            return WBEM_E_LOCAL_CREDENTIALS;
        *ppNamespace = new Services;
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemLocator; }
};

} // namespace

HRESULT createWbemLocator(REFIID riid, void **ppv)
{
    auto *locator = new Locator;
    const HRESULT status = locator->QueryInterface(riid, ppv);
    // Drops the reference held since creation. On success the caller's reference from
    // QueryInterface keeps the locator alive; on failure this frees it.
    locator->Release();
    return status;
}

} // namespace ZPPlatform
