#include "registry.h"
#include "platformroot.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int maxKeyNameLength = 255;
const int maxKeyDepth = 512;
const int maxValueNameLength = 16383;
// Longer encoded names are replaced by a digest: the file system's names
// stop at 255 bytes.
const int maxEncodedNameLength = 200;

const char keyNameFile[] = "/.key";
const char valuesFile[] = "/.values";
const QByteArray valuesMagic = QByteArrayLiteral("ZPREGV1\n");
const int recordHeaderSize = 12;

struct Value
{
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

struct Key
{
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key()
    {
        if (ownsValues && valuesFd >= 0)
            ::close(valuesFd);
    }

    QString root;
    QStringList components;
    QByteArray folder;
    REGSAM access = 0;
    // An open key holds its values file open; a write puts a new file in
    // its place, and then the file is opened again.
    int valuesFd = -1;
    bool ownsValues = false;
    // Nothing can have replaced the file before the first read after opening.
    mutable std::atomic<bool> valuesFresh{false};

    // The sub-key names of the last enumeration that started at index 0.
    std::mutex enumerationMutex;
    QStringList subKeys;
    bool subKeysValid = false;
};

QMutex handlesMutex;
QSet<Key *> openHandles;

QString rootName(HKEY key)
{
    switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000u: return QStringLiteral("HKEY_CLASSES_ROOT");
    case 0x80000001u: return QStringLiteral("HKEY_CURRENT_USER");
    case 0x80000002u: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case 0x80000003u: return QStringLiteral("HKEY_USERS");
    case 0x80000005u: return QStringLiteral("HKEY_CURRENT_CONFIG");
    default: return QString();
    }
}

QByteArray registryFolder()
{
    // Worked out again only when the root's variable changes: every call
    // into the registry needs it.
    thread_local QByteArray rootVariable;
    thread_local QByteArray folder;
    const QByteArray variable = qgetenv("ZPCORE_PLATFORM_ROOT");
    if (variable.isEmpty() || variable != rootVariable || folder.isEmpty()) {
        folder = QFile::encodeName(ZPPlatform::platformRoot() + QStringLiteral("/Registry"));
        rootVariable = variable;
    }
    return folder;
}

bool isPlainName(const QString &name)
{
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'))
            return false;
    }
    return name.size() <= maxEncodedNameLength;
}

QByteArray encodeName(const QString &name)
{
    if (isPlainName(name))
        return name.toLatin1().toLower();
    const QString folded = name.toLower();
    QByteArray encoded = QUrl::toPercentEncoding(folded, QByteArray(), QByteArrayLiteral("."));
    if (encoded.size() > maxEncodedNameLength)
        encoded = '#' + QCryptographicHash::hash(folded.toUtf8(), QCryptographicHash::Sha1).toHex();
    return encoded;
}

QString fromWide(LPCWSTR text)
{
    return text ? QString::fromWCharArray(text, int(std::wcslen(text))) : QString();
}

bool isFolder(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads from the start of an open file to its end.
bool readOpenFile(int fd, QByteArray *content)
{
    content->resize(4096);
    qint64 done = 0;
    for (;;) {
        if (done == content->size()) {
            if (content->size() >= 0x40000000)
                return false;
            content->resize(content->size() * 2);
        }
        const size_t wanted = size_t(content->size() - done);
        const ssize_t n = ::pread(fd, content->data() + done, wanted, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += n;
        // A regular file reads short only at its end.
        if (size_t(n) < wanted)
            break;
    }
    content->resize(int(done));
    return true;
}

bool readWholeFile(const QByteArray &path, QByteArray *content, int *error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool read = readOpenFile(fd, content);
    *error = read ? 0 : EIO;
    ::close(fd);
    return read;
}

bool writeWholeFile(const QByteArray &path, const QByteArray &content)
{
    static std::atomic<unsigned> counter{0};
    const QByteArray temporary = path + '.' + QByteArray::number(qint64(::getpid())) + '.'
            + QByteArray::number(counter.fetch_add(1));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool written = ::close(fd) == 0 && done == content.size();
    // Readers take no lock: they see the old file or the new one, never a part.
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// Walks the records of a values file; visit returns false to stop.
template <typename Visit>
bool walkValues(const QByteArray &content, Visit visit)
{
    if (content.isEmpty())
        return true;
    if (!content.startsWith(valuesMagic))
        return false;
    const char *data = content.constData();
    qint64 offset = valuesMagic.size();
    const qint64 end = content.size();
    while (offset < end) {
        if (end - offset < recordHeaderSize)
            return false;
        const quint32 nameUnits = qFromLittleEndian<quint32>(data + offset);
        const quint32 type = qFromLittleEndian<quint32>(data + offset + 4);
        const quint32 dataSize = qFromLittleEndian<quint32>(data + offset + 8);
        offset += recordHeaderSize;
        if (nameUnits > quint32(maxValueNameLength) || qint64(nameUnits) * 2 + dataSize > end - offset)
            return false;
        const QStringView name(reinterpret_cast<const char16_t *>(data + offset), qsizetype(nameUnits));
        offset += qint64(nameUnits) * 2;
        if (!visit(name, DWORD(type), data + offset, DWORD(dataSize)))
            return true;
        offset += dataSize;
    }
    return true;
}

QByteArray serializeValues(const QVector<Value> &values)
{
    QByteArray content = valuesMagic;
    for (const Value &value : values) {
        char header[recordHeaderSize];
        qToLittleEndian<quint32>(quint32(value.name.size()), header);
        qToLittleEndian<quint32>(value.type, header + 4);
        qToLittleEndian<quint32>(quint32(value.data.size()), header + 8);
        content.append(header, recordHeaderSize);
        QByteArray name(value.name.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(value.name.utf16(), value.name.size(), name.data());
        content.append(name);
        content.append(value.data);
    }
    return content;
}

// The key's values, or an error: a key deleted meanwhile, or a damaged file.
LSTATUS loadValues(const Key &key, QByteArray *content)
{
    int error = 0;
    struct stat info;
    if (key.valuesFd >= 0
            && (key.valuesFresh.exchange(false) || (::fstat(key.valuesFd, &info) == 0 && info.st_nlink > 0)))
        return readOpenFile(key.valuesFd, content) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
    if (!readWholeFile(key.folder + valuesFile, content, &error)) {
        content->clear();
        if (error != ENOENT)
            return ERROR_REGISTRY_CORRUPT;
        // A root key's folder appears with its first sub-key.
        if (!key.components.isEmpty() && !isFolder(key.folder))
            return ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

LSTATUS readValues(const Key &key, QVector<Value> *values)
{
    QByteArray content;
    const LSTATUS status = loadValues(key, &content);
    if (status != ERROR_SUCCESS)
        return status;
    const bool valid = walkValues(content, [values](QStringView name, DWORD type, const char *data, DWORD size) {
        values->append({name.toString(), type, QByteArray(data, int(size))});
        return true;
    });
    return valid ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// Writers of the whole registry take turns, across processes.
class WriteLock
{
public:
    WriteLock()
    {
        const QByteArray folder = registryFolder();
        QDir().mkpath(QFile::decodeName(folder + "/.staging"));
        m_fd = ::open((folder + "/.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QByteArray stagingPath()
{
    static std::atomic<unsigned> counter{0};
    return registryFolder() + "/.staging/" + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(counter.fetch_add(1));
}

Key *keyFromHandle(HKEY handle)
{
    QMutexLocker locker(&handlesMutex);
    Key *key = reinterpret_cast<Key *>(handle);
    return openHandles.contains(key) ? key : nullptr;
}

HKEY registerKey(Key *key)
{
    QMutexLocker locker(&handlesMutex);
    openHandles.insert(key);
    return reinterpret_cast<HKEY>(key);
}

QByteArray folderOf(const QString &root, const QStringList &components)
{
    QByteArray folder = registryFolder() + '/' + QFile::encodeName(root);
    for (const QString &component : components)
        folder += '/' + encodeName(component);
    return folder;
}

// A root key or an open key, copied. Root keys are open with every right.
bool baseKey(HKEY handle, Key *base)
{
    const QString root = rootName(handle);
    if (!root.isEmpty()) {
        base->root = root;
        base->access = KEY_ALL_ACCESS;
        base->folder = folderOf(root, {});
        return true;
    }
    const Key *open = keyFromHandle(handle);
    if (!open)
        return false;
    base->root = open->root;
    base->components = open->components;
    base->access = open->access;
    base->folder = open->folder;
    base->valuesFd = open->valuesFd;
    base->valuesFresh = open->valuesFresh.exchange(false);
    return true;
}

// The 32-bit view keeps its own HKEY_LOCAL_MACHINE\SOFTWARE below Wow6432Node.
void applyView(const QString &root, QStringList *components, REGSAM desired)
{
    if ((desired & KEY_WOW64_64KEY) || root != QLatin1String("HKEY_LOCAL_MACHINE") || components->isEmpty()
            || components->first().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) != 0)
        return;
    if (components->size() > 1 && components->at(1).compare(QLatin1String("Wow6432Node"), Qt::CaseInsensitive) == 0)
        return;
    components->insert(1, QStringLiteral("Wow6432Node"));
}

// Fills the key that subKey names below handle; the key need not exist.
LSTATUS resolve(HKEY handle, LPCWSTR subKey, REGSAM desired, Key *key)
{
    if (!baseKey(handle, key))
        return ERROR_INVALID_HANDLE;
    QStringList parts = fromWide(subKey).split(QLatin1Char('\\'));
    // One trailing separator is allowed, as Windows allows it.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() == 1 && parts.first().isEmpty())
        parts.clear();
    for (const QString &part : qAsConst(parts)) {
        if (part.isEmpty() || part.size() > maxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
    }
    key->components += parts;
    if (key->components.size() > maxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    applyView(key->root, &key->components, desired);
    key->folder = folderOf(key->root, key->components);
    key->access = desired;
    return ERROR_SUCCESS;
}

bool folderAllows(const QByteArray &folder, int mode)
{
    return ::access(folder.constData(), mode) == 0;
}

bool keyExists(const Key &key)
{
    return key.components.isEmpty() || isFolder(key.folder);
}

// The writable folder that holds a key: its parent key's.
QByteArray parentFolder(const Key &key)
{
    return key.folder.left(key.folder.lastIndexOf('/'));
}

// Opens the key's values when the key exists and may be opened for that access.
LSTATUS openValues(Key *key, REGSAM desired)
{
    if (key->components.isEmpty())
        return ERROR_SUCCESS;
    const int fd = ::open((key->folder + valuesFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES)
            return ERROR_ACCESS_DENIED;
        // A key that has never had a value has no values file.
        if (errno != ENOENT || !isFolder(key->folder))
            return ERROR_FILE_NOT_FOUND;
    }
    if ((desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && !folderAllows(key->folder, W_OK | X_OK)) {
        if (fd >= 0)
            ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    key->valuesFd = fd;
    key->ownsValues = true;
    key->valuesFresh = true;
    return ERROR_SUCCESS;
}

QStringList listSubKeys(const Key &key)
{
    QStringList names;
    DIR *dir = ::opendir(key.folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray folder = key.folder + '/' + entry->d_name;
        QByteArray name;
        int error = 0;
        if (!readWholeFile(folder + keyNameFile, &name, &error) || name.isEmpty()) {
            // A folder still being put in place, or left by hand: not a key.
            continue;
        }
        names.append(QString::fromUtf8(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool hasSubKeys(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Creates the missing keys of the path, each one put in place whole.
LSTATUS createPath(const Key &key)
{
    QByteArray folder = registryFolder() + '/' + QFile::encodeName(key.root);
    if (!QDir().mkpath(QFile::decodeName(folder)))
        return ERROR_ACCESS_DENIED;
    for (const QString &component : key.components) {
        const QByteArray child = folder + '/' + encodeName(component);
        if (!isFolder(child)) {
            if (!folderAllows(folder, W_OK | X_OK))
                return ERROR_ACCESS_DENIED;
            const QByteArray staging = stagingPath();
            if (::mkdir(staging.constData(), 0755) != 0)
                return ERROR_ACCESS_DENIED;
            if (!writeWholeFile(staging + keyNameFile, component.toUtf8())
                    || ::rename(staging.constData(), child.constData()) != 0) {
                QDir(QFile::decodeName(staging)).removeRecursively();
                return ERROR_ACCESS_DENIED;
            }
        }
        folder = child;
    }
    return ERROR_SUCCESS;
}

// Copies text into a caller's buffer of *length units; on return *length is
// the units written without the terminator.
LSTATUS copyName(const QString &text, LPWSTR buffer, DWORD *length)
{
    if (!length)
        return ERROR_INVALID_PARAMETER;
    const std::wstring wide = text.toStdWString();
    if (!buffer || *length <= wide.size()) {
        *length = DWORD(wide.size());
        return ERROR_MORE_DATA;
    }
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = L'\0';
    *length = DWORD(wide.size());
    return ERROR_SUCCESS;
}

LSTATUS copyData(const char *source, DWORD size, BYTE *data, DWORD *dataSize)
{
    if (!data) {
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (!dataSize)
        return ERROR_INVALID_PARAMETER;
    const DWORD available = *dataSize;
    *dataSize = size;
    if (available < size)
        return ERROR_MORE_DATA;
    if (size)
        std::memcpy(data, source, size);
    return ERROR_SUCCESS;
}

// Opens a key, creating the missing keys of its path when asked to.
LSTATUS openKey(HKEY handle, LPCWSTR subKey, REGSAM desired, bool create, PHKEY result, DWORD *disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto key = std::make_unique<Key>();
    LSTATUS status = resolve(handle, subKey, desired, key.get());
    if (status != ERROR_SUCCESS)
        return status;
    bool created = false;
    status = openValues(key.get(), desired);
    if (status == ERROR_FILE_NOT_FOUND && create) {
        WriteLock lock;
        if (!lock.isLocked())
            return ERROR_ACCESS_DENIED;
        created = !keyExists(*key);
        status = createPath(*key);
        if (status != ERROR_SUCCESS)
            return status;
        status = openValues(key.get(), desired);
    }
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = registerKey(key.release());
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY handle, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    return openKey(handle, subKey, desired, false, result, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY handle, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, void *, PHKEY result,
                        DWORD *disposition)
{
    return openKey(handle, subKey, desired, true, result, disposition);
}

LSTATUS RegCloseKey(HKEY handle)
{
    if (!rootName(handle).isEmpty())
        return ERROR_SUCCESS;
    QMutexLocker locker(&handlesMutex);
    Key *key = reinterpret_cast<Key *>(handle);
    if (!openHandles.remove(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY handle, LPCWSTR valueName, DWORD *, DWORD *type, BYTE *data, DWORD *dataSize)
{
    Key base;
    if (!baseKey(handle, &base))
        return ERROR_INVALID_HANDLE;
    if (!(base.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;

    // Reused: a query allocates nothing for the file.
    thread_local QByteArray content;
    LSTATUS status = loadValues(base, &content);
    if (status != ERROR_SUCCESS)
        return status;
    const QString wanted = fromWide(valueName);
    status = ERROR_FILE_NOT_FOUND;
    const bool valid = walkValues(content, [&](QStringView name, DWORD valueType, const char *bytes, DWORD size) {
        if (name.compare(QStringView(wanted), Qt::CaseInsensitive) != 0)
            return true;
        if (type)
            *type = valueType;
        status = copyData(bytes, size, data, dataSize);
        return false;
    });
    return valid ? status : ERROR_REGISTRY_CORRUPT;
}

namespace {

// Rewrites a key's values under the registry's write lock.
template <typename Change>
LSTATUS changeValues(HKEY handle, LPCWSTR valueName, Change change)
{
    Key base;
    if (!baseKey(handle, &base))
        return ERROR_INVALID_HANDLE;
    if (!(base.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    const QString name = fromWide(valueName);
    if (name.size() > maxValueNameLength)
        return ERROR_INVALID_PARAMETER;

    WriteLock lock;
    if (!lock.isLocked())
        return ERROR_ACCESS_DENIED;
    if (base.components.isEmpty())
        QDir().mkpath(QFile::decodeName(base.folder));
    // What the handle opened may have been replaced before the lock was taken.
    base.valuesFd = -1;
    QVector<Value> values;
    LSTATUS status = readValues(base, &values);
    if (status != ERROR_SUCCESS)
        return status;
    const auto found = std::find_if(values.begin(), values.end(), [&name](const Value &value) {
        return value.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    status = change(&values, found, name);
    if (status != ERROR_SUCCESS)
        return status;
    return writeWholeFile(base.folder + valuesFile, serializeValues(values)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

} // namespace

LSTATUS RegSetValueExW(HKEY handle, LPCWSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(dataSize));
    return changeValues(handle, valueName, [&](QVector<Value> *values, QVector<Value>::iterator found,
                                               const QString &name) {
        if (found != values->end()) {
            found->type = type;
            found->data = bytes;
        } else {
            values->append({name, type, bytes});
        }
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteValueW(HKEY handle, LPCWSTR valueName)
{
    return changeValues(handle, valueName, [](QVector<Value> *values, QVector<Value>::iterator found,
                                              const QString &) {
        if (found == values->end())
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        values->erase(found);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, DWORD *nameLength, DWORD *, LPWSTR keyClass,
                      DWORD *classLength, PFILETIME lastWriteTime)
{
    Key root;
    Key *key = rootName(handle).isEmpty() ? keyFromHandle(handle) : &root;
    if (key == &root)
        baseKey(handle, &root);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (!keyExists(*key))
        return ERROR_KEY_DELETED;

    QString found;
    {
        std::lock_guard<std::mutex> locker(key->enumerationMutex);
        if (index == 0 || !key->subKeysValid) {
            key->subKeys = listSubKeys(*key);
            key->subKeysValid = true;
        }
        if (index >= DWORD(key->subKeys.size()))
            return ERROR_NO_MORE_ITEMS;
        found = key->subKeys.at(int(index));
    }
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = L'\0';
    if (classLength)
        *classLength = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return copyName(found, name, nameLength);
}

LSTATUS RegEnumValueW(HKEY handle, DWORD index, LPWSTR valueName, DWORD *valueNameLength, DWORD *, DWORD *type,
                      BYTE *data, DWORD *dataSize)
{
    Key base;
    if (!baseKey(handle, &base))
        return ERROR_INVALID_HANDLE;
    if (!(base.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    QVector<Value> values;
    const LSTATUS status = readValues(base, &values);
    if (status != ERROR_SUCCESS)
        return status;
    if (index >= DWORD(values.size()))
        return ERROR_NO_MORE_ITEMS;
    const Value &value = values.at(int(index));
    const LSTATUS nameStatus = copyName(value.name, valueName, valueNameLength);
    if (nameStatus != ERROR_SUCCESS)
        return nameStatus;
    if (type)
        *type = value.type;
    return copyData(value.data.constData(), DWORD(value.data.size()), data, dataSize);
}

LSTATUS RegDeleteKeyExW(HKEY handle, LPCWSTR subKey, REGSAM view, DWORD)
{
    Key key;
    const LSTATUS status = resolve(handle, subKey, view, &key);
    if (status != ERROR_SUCCESS)
        return status;
    // Root keys cannot be deleted.
    if (key.components.isEmpty())
        return ERROR_ACCESS_DENIED;

    WriteLock lock;
    if (!lock.isLocked())
        return ERROR_ACCESS_DENIED;
    if (!isFolder(key.folder))
        return ERROR_FILE_NOT_FOUND;
    if (hasSubKeys(key.folder) || !folderAllows(parentFolder(key), W_OK | X_OK))
        return ERROR_ACCESS_DENIED;
    // Moved aside first, so that no reader sees a key half removed.
    const QByteArray staging = stagingPath();
    if (::rename(key.folder.constData(), staging.constData()) != 0)
        return ERROR_ACCESS_DENIED;
    QDir(QFile::decodeName(staging)).removeRecursively();
    return ERROR_SUCCESS;
}
