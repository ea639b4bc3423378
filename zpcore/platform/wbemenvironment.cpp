// The Win32_Environment provider: the simulated machine's variables, kept below the platform root.

#include "wbem_p.h"
#include "platformroot.h"
#include "savefile.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ZPPlatform {
namespace Wbem {

// "<SYSTEM>" variables and other users' ones need administrator rights (the
// effective user id 0) to be written.
namespace Environment {

namespace {

// Keeps the variables as a JSON array of objects with a name, a user and a value. instances loads
// the array and turns its objects into Rows; store checks a Row, takes an exclusive lock, then
// loads, changes and replaces the whole array while it holds the lock. definition publishes both
// as callbacks. The enumerators are Row indices, so their order has to match the property list in
// definition.
enum Property { Caption, Description, InstallDate, Name, Status, SystemVariable, UserName, VariableValue };

const QString systemUser = QStringLiteral("<SYSTEM>");

QByteArray storePath()
{
    return platformRootBytes() + "/Environment/variables.json";
}

HRESULT fromErrno(int error)
{
    return HRESULT_FROM_WIN32(errorFromErrno(error));
}

// False for a store that is there but is no list of variables: it reads as
// empty and is left as it is, never replaced by a write.
bool load(QJsonArray *variables)
{
    *variables = QJsonArray();
    // Read where it would be, without making its folder.
    const Descriptor file(openFileBelowRoot(storePath(), O_RDONLY));
    // A missing file is an empty store and counts as success. Other errors, such as EACCES, fail,
    // so that store does not overwrite content it could not read.
    if (file.fd() < 0)
        return errno == ENOENT;
    QByteArray content;
    if (!readFileFrom(file.fd(), 0, &content))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    // Valid JSON that is no array, such as {}, fails as well, and the caller's array stays empty.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    *variables = document.array();
    return true;
}

Row rowOf(const QJsonObject &variable)
{
    const QString name = variable.value(QLatin1String("name")).toString();
    const QString user = variable.value(QLatin1String("user")).toString();
    // InstallDate is left unset and so reads as null. For the user BOX\ann and the name PATH,
    // Caption and Description are BOX\ann\PATH.
    Row row(VariableValue + 1);
    row[Caption] = row[Description] = QString(user + QLatin1Char('\\') + name);
    row[Name] = name;
    row[Status] = QStringLiteral("OK");
    // Worked out from the user on each read; store does not save what a caller puts into
    // SystemVariable.
    row[SystemVariable] = user.compare(systemUser, Qt::CaseInsensitive) == 0;
    row[UserName] = user;
    row[VariableValue] = variable.value(QLatin1String("value")).toString();
    return row;
}

QVector<Row> instances()
{
    QVector<Row> rows;
    QJsonArray variables;
    load(&variables);
    for (const QJsonValue &variable : qAsConst(variables)) {
        // Elements that are no objects are not listed, but they stay in the array when store
        // writes it back.
        if (variable.isObject())
            rows.append(rowOf(variable.toObject()));
    }
    return rows;
}

// The row needs a place for each enumerator, since at() takes no index past the end. The lock is
// taken before the load, so another writer using the same lock cannot change the store between
// this read and the replacement. With neither flag set, an existing variable is updated and a new
// one is created.
HRESULT store(const Row &row, LONG flags)
{
    const QVariant name = row.at(Name);
    const QVariant user = row.at(UserName);
    const QVariant value = row.at(VariableValue);
    // An invalid QVariant is a property that was not set, as all three are in an instance fresh
    // from SpawnInstance.
    if (!name.isValid() || !user.isValid() || !value.isValid())
        return WBEM_E_ILLEGAL_NULL;
    // An environment entry has the form name=value, so a name holding '=' could not be told from
    // its value.
    if (name.toString().isEmpty() || name.toString().contains(QLatin1Char('=')))
        return WBEM_E_INVALID_PARAMETER;
    // The full form is needed: user ann on the host BOX has to pass BOX\ann, and a bare ann is
    // refused.
    if (::geteuid() != 0 && user.toString().compare(currentUserName(), Qt::CaseInsensitive) != 0)
        return WBEM_E_ACCESS_DENIED;

    // Held by the kernel, not by what the file holds: taking it needs no
    // space on the disk, and it ends with a writer that is killed.
    const Descriptor lock(openFileBelowRoot(platformRootBytes() + "/Environment/variables.lock", O_RDWR | O_CREAT));
    if (lock.fd() < 0)
        return fromErrno(errno);
    // A signal can end the wait with EINTR, and the loop then waits again. The lock is on a file
    // of its own because the store file is replaced by each write, and a lock belongs to the open
    // file, not to its path.
    while (::flock(lock.fd(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fromErrno(errno);
    }
    QJsonArray variables;
    if (!load(&variables))
        return WBEM_E_FAILED;
    int found = -1;
    for (int i = 0; i < variables.size() && found < 0; ++i) {
        // An element that is no object reads as an empty object here. Its empty name matches
        // nothing, as empty names were refused above.
        const QJsonObject variable = variables.at(i).toObject();
        if (variable.value(QLatin1String("name")).toString().compare(name.toString(), Qt::CaseInsensitive) == 0
            && variable.value(QLatin1String("user")).toString().compare(user.toString(), Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found < 0 && (flags & WBEM_FLAG_UPDATE_ONLY))
        return WBEM_E_NOT_FOUND;
    if (found >= 0 && (flags & WBEM_FLAG_CREATE_ONLY))
        return WBEM_E_ALREADY_EXISTS;
    if (found >= 0) {
        // Only the value changes, so the stored spelling and further members survive: writing to
        // path when Path is stored keeps Path.
        QJsonObject variable = variables.at(found).toObject();
        variable.insert(QLatin1String("value"), value.toString());
        variables.replace(found, variable);
    } else {
        variables.append(QJsonObject{{QLatin1String("name"), name.toString()},
                                     {QLatin1String("user"), user.toString()},
                                     {QLatin1String("value"), value.toString()}});
    }
    if (!replaceFileBelowRoot(storePath(), QJsonDocument(variables).toJson()))
        return fromErrno(errno);
    return WBEM_S_NO_ERROR;
}

} // namespace

ClassDefPtr definition()
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("Win32_Environment");
    definition->derivation = derivationOf(definition->name);
    // A name may occur once for each user, so the path needs both keys, as in
    // Win32_Environment.Name="PATH",UserName="<SYSTEM>".
    definition->keys = QStringList{QStringLiteral("Name"), QStringLiteral("UserName")};
    definition->properties = {{QStringLiteral("Caption"), CIM_STRING},
                              {QStringLiteral("Description"), CIM_STRING},
                              {QStringLiteral("InstallDate"), CIM_DATETIME},
                              {QStringLiteral("Name"), CIM_STRING},
                              {QStringLiteral("Status"), CIM_STRING},
                              {QStringLiteral("SystemVariable"), CIM_BOOLEAN},
                              {QStringLiteral("UserName"), CIM_STRING},
                              {QStringLiteral("VariableValue"), CIM_STRING}};
    definition->instances = instances;
    definition->store = store;
    return definition;
}

} // namespace Environment

} // namespace Wbem
} // namespace ZPPlatform
