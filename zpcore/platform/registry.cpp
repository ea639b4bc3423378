#include "registry.h"
#include "platformroot.h"
#include "handletable_p.h"
#include "registryvalues_p.h"
#include "savefile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVector>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ZPPlatform::Descriptor;
using namespace ZPRegistry;

const int maxKeyNameLength = 255;
const int maxKeyDepth = 512;
// Longer encoded names are replaced by a digest: the file system's names
// stop at 255 bytes.
const int maxEncodedNameLength = 200;

const char keyNameFile[] = ".key";
const char valuesFile[] = ".values";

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

    // In a copy, the open key it was made from: held for the call, so that
    // closing the handle meanwhile closes no descriptor the copy reads.
    std::shared_ptr<Key> open;
};

// Open keys, held by the table until they are closed and by each call that
// uses one until the call returns: a handle closed while another thread
// uses it fails later calls and frees nothing still in use.
ZPPlatform::HandleTable<Key> openHandles;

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
    return ZPPlatform::platformRootBytes() + "/Registry";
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

// Appends a plain name lower-cased, as encodeName() spells it.
void appendPlainName(QByteArray *out, const QString &name)
{
    const int start = out->size();
    out->resize(start + name.size());
    char *cursor = out->data() + start;
    for (const QChar c : name) {
        const char a = char(c.unicode());
        *cursor++ = a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a;
    }
}

QByteArray encodeName(const QString &name)
{
    if (isPlainName(name)) {
        QByteArray encoded;
        encoded.reserve(name.size());
        appendPlainName(&encoded, name);
        return encoded;
    }
    const QString folded = name.toLower();
    QByteArray encoded = QUrl::toPercentEncoding(folded, QByteArray(), QByteArrayLiteral("."));
    if (encoded.size() > maxEncodedNameLength)
        encoded = '#' + QCryptographicHash::hash(folded.toUtf8(), QCryptographicHash::Sha1).toHex();
    return encoded;
}

// The text of a wide name (UTF-32 here); false when it holds a code point
// that is no character, such as half of a surrogate pair: stored names are
// UTF-8, where every such one would turn into U+FFFD and alias the others.
bool nameFromWide(LPCWSTR text, QString *name)
{
    for (const wchar_t *c = text; c && *c; ++c) {
        const auto u = std::uint32_t(*c);
        if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            return false;
    }
    *name = ZPPlatform::fromWide(text);
    return true;
}

// A value name that RegSetValueExW could also be given.
bool isValidValueName(const QString &name)
{
    return name.size() <= maxValueNameLength && !name.contains(QChar(0)) && name.isValidUtf16();
}

bool valueNameFromWide(LPCWSTR text, QString *name)
{
    return nameFromWide(text, name) && isValidValueName(*name);
}

// Running out of descriptors or memory says nothing about the registry: it
// is reported as such, never as a missing, deleted or damaged key.
bool isResourceError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

LSTATUS resourceError(int error)
{
    return error == EMFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NO_SYSTEM_RESOURCES;
}

// The answer for a failure of the registry's own files that has no better one.
LSTATUS fileError(int error, LSTATUS otherwise)
{
    if (error == ENOSPC || error == EDQUOT)
        return ERROR_DISK_FULL;
    return isResourceError(error) ? resourceError(error) : otherwise;
}

// What a failed walk to a key's folder means: a link or another kind of
// file on the way is a damaged registry, never followed.
LSTATUS folderError(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    default:
        return fileError(error, ERROR_REGISTRY_CORRUPT);
    }
}

// Whether a key's folder is there: ERROR_SUCCESS, ERROR_KEY_DELETED, or why
// that cannot be told.
LSTATUS folderPresence(const QByteArray &path)
{
    const Descriptor folder(ZPPlatform::openFolderBelowRoot(path, false));
    if (folder.fd() >= 0)
        return ERROR_SUCCESS;
    return fileError(errno, ERROR_KEY_DELETED);
}

// A sub-folder of an open folder, never through a link.
int openChild(int parent, const char *name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool folderAllows(int folder, int mode)
{
    return ::faccessat(folder, ".", mode, 0) == 0;
}

// Reads a regular file, opened as it is (a link or a FIFO is refused).
bool readWholeFile(int fd, QByteArray *content, int *error)
{
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool read = ZPPlatform::readFileFrom(fd, 0, content);
    *error = read ? 0 : EIO;
    ::close(fd);
    return read;
}

// Removes a folder and everything in it; a link is removed, never followed.
void removeTree(int parent, const char *name)
{
    if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR)
        return;
    const int fd = openChild(parent, name);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::vector<std::string> entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.push_back(entry->d_name);
    }
    for (const std::string &entry : entries)
        removeTree(::dirfd(dir), entry.c_str());
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The key's values, or an error: a key deleted meanwhile, or a damaged file.
LSTATUS loadValues(const Key &key, QByteArray *content)
{
    int error = 0;
    struct stat info;
    if (key.valuesFd >= 0
            && (key.valuesFresh.exchange(false) || (::fstat(key.valuesFd, &info) == 0 && info.st_nlink > 0)))
        return ZPPlatform::readFileFrom(key.valuesFd, 0, content) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
    if (!readWholeFile(ZPPlatform::openFileBelowRoot(key.folder + '/' + valuesFile, O_RDONLY), content, &error)) {
        content->clear();
        if (error != ENOENT)
            return fileError(error, ERROR_REGISTRY_CORRUPT);
        // A root key's folder appears with its first sub-key.
        if (!key.components.isEmpty())
            return folderPresence(key.folder);
    }
    return ERROR_SUCCESS;
}

LSTATUS readValues(const Key &key, QVector<Value> *values)
{
    QByteArray content;
    const LSTATUS status = loadValues(key, &content);
    return status == ERROR_SUCCESS ? parseValues(content, values) : status;
}

// Writers of the whole registry take turns, across processes.
class WriteLock
{
public:
    WriteLock()
    {
        m_fd = ZPPlatform::openFileBelowRoot(registryFolder() + "/.lock", O_RDWR | O_CREAT, 0666);
        if (m_fd < 0)
            m_error = fileError(errno, ERROR_ACCESS_DENIED);
        if (m_fd < 0)
            return;
        int result;
        while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            m_error = fileError(errno, ERROR_ACCESS_DENIED);
            ::close(m_fd);
            m_fd = -1;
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
    // Why the lock could not be taken.
    LSTATUS error() const { return m_error; }

private:
    int m_fd = -1;
    LSTATUS m_error = ERROR_SUCCESS;
};

LSTATUS readFolder(int folder, std::vector<std::string> *entries);

// The folder where keys are put together before they appear, and taken
// apart after they are gone. Opened only under the write lock, when no other
// writer uses it: whatever it still holds was left by a writer that was
// killed, and goes.
int openStaging()
{
    const int staging = ZPPlatform::openFolderBelowRoot(registryFolder() + "/.staging", true);
    std::vector<std::string> leftovers;
    if (staging >= 0 && readFolder(staging, &leftovers) == ERROR_SUCCESS) {
        for (const std::string &leftover : leftovers)
            removeTree(staging, leftover.c_str());
    }
    return staging;
}

QByteArray stagingName()
{
    static std::atomic<unsigned> counter{0};
    return QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(counter.fetch_add(1));
}

std::shared_ptr<Key> keyFromHandle(HKEY handle)
{
    return openHandles.find(handle);
}

HKEY registerKey(std::unique_ptr<Key> key)
{
    return reinterpret_cast<HKEY>(openHandles.add(std::move(key)));
}

void appendComponents(QByteArray *folder, const QStringList &components)
{
    for (const QString &component : components) {
        *folder += '/';
        if (isPlainName(component))
            appendPlainName(folder, component);
        else
            *folder += encodeName(component);
    }
}

QByteArray folderOf(const QString &root, const QStringList &components)
{
    QByteArray folder = registryFolder();
    folder.reserve(folder.size() + 1 + root.size() + components.size() * 16);
    folder += '/';
    folder += root.toLatin1();
    appendComponents(&folder, components);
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
    std::shared_ptr<Key> open = keyFromHandle(handle);
    if (!open)
        return false;
    base->root = open->root;
    base->components = open->components;
    base->access = open->access;
    base->folder = open->folder;
    base->valuesFd = open->valuesFd;
    base->valuesFresh = open->valuesFresh.exchange(false);
    base->open = std::move(open);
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
    // The key below reads no values through the base, which may be closed
    // while the key stays open.
    key->valuesFd = -1;
    key->open.reset();
    QString path;
    if (!nameFromWide(subKey, &path))
        return ERROR_INVALID_PARAMETER;
    QStringList parts = path.split(QLatin1Char('\\'));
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
    const int depth = key->components.size();
    applyView(key->root, &key->components, desired);
    // The base's folder goes on with the new parts, unless the view moved the key.
    if (key->components.size() == depth)
        appendComponents(&key->folder, parts);
    else
        key->folder = folderOf(key->root, key->components);
    key->access = desired;
    return ERROR_SUCCESS;
}

// ERROR_SUCCESS for a key that is there, ERROR_KEY_DELETED for one that is not.
LSTATUS keyPresence(const Key &key)
{
    return key.components.isEmpty() ? ERROR_SUCCESS : folderPresence(key.folder);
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
    const auto keep = [key](int fd) {
        key->valuesFd = fd;
        key->ownsValues = true;
        key->valuesFresh = true;
        return ERROR_SUCCESS;
    };
    // For reading, the values file at once; when that fails, the two steps
    // below tell why.
    if (!(desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))) {
        const int fd = ZPPlatform::openFileBelowRoot(key->folder + '/' + valuesFile, O_RDONLY);
        if (fd >= 0)
            return keep(fd);
    }
    const Descriptor folder(ZPPlatform::openFolderBelowRoot(key->folder, false));
    if (folder.fd() < 0)
        return folderError(errno);
    // A key that has never had a value has no values file; a damaged one
    // (not a regular file) is reported when the values are read.
    const int fd = ZPPlatform::openFileAt(folder.fd(), valuesFile, O_RDONLY);
    if (fd < 0 && (errno == EACCES || isResourceError(errno)))
        return folderError(errno);
    if ((desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && !folderAllows(folder.fd(), W_OK | X_OK)) {
        if (fd >= 0)
            ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    return keep(fd);
}

// The entries of an open folder (kept open), without "." and "..": a folder
// that cannot be read is an error, never an empty list.
LSTATUS readFolder(int folder, std::vector<std::string> *entries)
{
    const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fileError(error, ERROR_REGISTRY_CORRUPT);
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries->push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    // A folder removed while it is read ends its listing with ENOENT.
    if (error == ENOENT)
        return ERROR_KEY_DELETED;
    return error ? fileError(error, ERROR_REGISTRY_CORRUPT) : ERROR_SUCCESS;
}

// What keeps a sub-folder from being a key: gone meanwhile, a link, a file,
// or a name file that is no regular file. Any other failure leaves the list
// unknown.
bool isNoKeyError(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR || error == EINVAL;
}

LSTATUS listSubKeys(const Key &key, QStringList *names)
{
    const Descriptor folder(ZPPlatform::openFolderBelowRoot(key.folder, false));
    if (folder.fd() < 0) {
        // A root key's folder appears with its first sub-key.
        if (errno == ENOENT && key.components.isEmpty())
            return ERROR_SUCCESS;
        return errno == ENOENT ? ERROR_KEY_DELETED : folderError(errno);
    }
    std::vector<std::string> entries;
    const LSTATUS status = readFolder(folder.fd(), &entries);
    if (status != ERROR_SUCCESS)
        return status;
    for (const std::string &entry : entries) {
        if (entry[0] == '.')
            continue;
        const Descriptor child(openChild(folder.fd(), entry.c_str()));
        QByteArray name;
        int error = child.fd() < 0 ? errno : 0;
        if (child.fd() >= 0)
            readWholeFile(ZPPlatform::openFileAt(child.fd(), keyNameFile, O_RDONLY), &name, &error);
        if (error && !isNoKeyError(error))
            return folderError(error);
        if (error || name.isEmpty()) {
            // A folder still being put in place, left by hand, or a link: not a key.
            continue;
        }
        // Whole: QString::fromUtf8 drops a leading U+FEFF as a byte-order mark.
        QString text = QString::fromUtf8(name);
        if (name.startsWith("\xef\xbb\xbf"))
            text.prepend(QChar(0xFEFF));
        names->append(text);
    }
    std::sort(names->begin(), names->end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return ERROR_SUCCESS;
}

// Whatever a key's folder holds besides its own files counts as a sub-key,
// which keeps the key from being deleted (ERROR_ACCESS_DENIED).
LSTATUS checkNoSubKeys(int folder)
{
    std::vector<std::string> entries;
    const LSTATUS status = readFolder(folder, &entries);
    if (status != ERROR_SUCCESS)
        return status;
    const bool any = std::any_of(entries.cbegin(), entries.cend(), [](const std::string &entry) {
        return entry[0] != '.';
    });
    return any ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Puts a new key in place whole: made in the staging folder, then moved.
LSTATUS createChild(int parent, const QByteArray &name, const QString &keyName)
{
    if (!folderAllows(parent, W_OK | X_OK))
        return ERROR_ACCESS_DENIED;
    const Descriptor staging(openStaging());
    const QByteArray staged = stagingName();
    if (staging.fd() < 0 || ::mkdirat(staging.fd(), staged.constData(), 0755) != 0)
        return fileError(errno, ERROR_ACCESS_DENIED);
    const Descriptor folder(openChild(staging.fd(), staged.constData()));
    if (folder.fd() < 0 || !ZPPlatform::replaceFileAt(folder.fd(), keyNameFile, keyName.toUtf8())
            || ::renameat(staging.fd(), staged.constData(), parent, name.constData()) != 0) {
        const LSTATUS error = fileError(errno, ERROR_ACCESS_DENIED);
        removeTree(staging.fd(), staged.constData());
        return error;
    }
    return ERROR_SUCCESS;
}

// Creates the missing keys of the path.
LSTATUS createPath(const Key &key)
{
    Descriptor folder(ZPPlatform::openFolderBelowRoot(folderOf(key.root, {}), true));
    if (folder.fd() < 0)
        return folderError(errno);
    for (const QString &component : key.components) {
        const QByteArray name = encodeName(component);
        int child = openChild(folder.fd(), name.constData());
        if (child < 0 && errno == ENOENT) {
            const LSTATUS status = createChild(folder.fd(), name, component);
            if (status != ERROR_SUCCESS)
                return status;
            child = openChild(folder.fd(), name.constData());
        }
        if (child < 0)
            return folderError(errno);
        folder.reset(child);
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
            return lock.error();
        status = keyPresence(*key);
        if (status != ERROR_SUCCESS && status != ERROR_KEY_DELETED)
            return status;
        created = status == ERROR_KEY_DELETED;
        status = createPath(*key);
        if (status != ERROR_SUCCESS)
            return status;
        status = openValues(key.get(), desired);
    }
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = registerKey(std::move(key));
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
    return openHandles.take(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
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
    // A name that cannot be stored names no value.
    QString wanted;
    if (!nameFromWide(valueName, &wanted))
        return ERROR_FILE_NOT_FOUND;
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
LSTATUS changeValues(HKEY handle, Change change)
{
    Key base;
    if (!baseKey(handle, &base))
        return ERROR_INVALID_HANDLE;
    if (!(base.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;

    WriteLock lock;
    if (!lock.isLocked())
        return lock.error();
    // A root key's folder appears with its first value or sub-key. What the
    // handle opened may have been replaced before the lock was taken: the
    // values are read again.
    const Descriptor folder(ZPPlatform::openFolderBelowRoot(base.folder, base.components.isEmpty()));
    if (folder.fd() < 0)
        return errno == ENOENT ? ERROR_KEY_DELETED : folderError(errno);
    QByteArray content;
    int error = 0;
    if (!readWholeFile(ZPPlatform::openFileAt(folder.fd(), valuesFile, O_RDONLY), &content, &error)
            && error != ENOENT)
        return fileError(error, ERROR_REGISTRY_CORRUPT);
    QVector<Value> stored;
    LSTATUS status = parseValues(content, &stored);
    if (status != ERROR_SUCCESS)
        return status;
    ValueTable values(std::move(stored));
    status = change(&values);
    if (status != ERROR_SUCCESS)
        return status;
    return ZPPlatform::replaceFileAt(folder.fd(), valuesFile, serializeValues(values.values()))
            ? ERROR_SUCCESS
            : fileError(errno, ERROR_ACCESS_DENIED);
}

} // namespace

LSTATUS RegSetValueExW(HKEY handle, LPCWSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize)
{
    QString name;
    if ((!data && dataSize) || !valueNameFromWide(valueName, &name))
        return ERROR_INVALID_PARAMETER;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(dataSize));
    return changeValues(handle, [&](ValueTable *values) {
        values->set(name, type, bytes);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteValueW(HKEY handle, LPCWSTR valueName)
{
    QString name;
    if (!valueNameFromWide(valueName, &name))
        return ERROR_INVALID_PARAMETER;
    return changeValues(handle, [&name](ValueTable *values) {
        Value *found = values->find(name);
        if (!found)
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        values->remove(found);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS ZPPlatform::changeRegistryValues(HKEY handle, const QVector<RegistryValueChange> &changes, int *failed)
{
    if (failed)
        *failed = -1;
    for (int i = 0; i < changes.size(); ++i) {
        if (!isValidValueName(changes.at(i).name)) {
            if (failed)
                *failed = i;
            return ERROR_INVALID_PARAMETER;
        }
    }
    return changeValues(handle, [&changes](ValueTable *values) {
        for (const RegistryValueChange &change : changes) {
            if (!change.remove)
                values->set(change.name, change.type, change.data);
            else if (Value *found = values->find(change.name))
                values->remove(found);
        }
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, DWORD *nameLength, DWORD *, LPWSTR keyClass,
                      DWORD *classLength, PFILETIME lastWriteTime)
{
    std::shared_ptr<Key> key;
    if (rootName(handle).isEmpty()) {
        key = keyFromHandle(handle);
    } else {
        // A root key has no handle of its own to keep a list in.
        key = std::make_shared<Key>();
        baseKey(handle, key.get());
    }
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    const LSTATUS presence = keyPresence(*key);
    if (presence != ERROR_SUCCESS)
        return presence;

    QString found;
    {
        std::lock_guard<std::mutex> locker(key->enumerationMutex);
        if (index == 0 || !key->subKeysValid) {
            QStringList names;
            const LSTATUS status = listSubKeys(*key, &names);
            key->subKeysValid = status == ERROR_SUCCESS;
            if (status != ERROR_SUCCESS)
                return status;
            key->subKeys = names;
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
        return lock.error();
    const Descriptor parent(ZPPlatform::openFolderBelowRoot(parentFolder(key), false));
    if (parent.fd() < 0)
        return folderError(errno);
    const QByteArray name = key.folder.mid(key.folder.lastIndexOf('/') + 1);
    {
        const Descriptor folder(openChild(parent.fd(), name.constData()));
        if (folder.fd() < 0)
            return folderError(errno);
        const LSTATUS status = checkNoSubKeys(folder.fd());
        if (status != ERROR_SUCCESS)
            return status;
        if (!folderAllows(parent.fd(), W_OK | X_OK))
            return ERROR_ACCESS_DENIED;
    }
    // Moved aside first, so that no reader sees a key half removed.
    const Descriptor staging(openStaging());
    if (staging.fd() < 0)
        return fileError(errno, ERROR_ACCESS_DENIED);
    const QByteArray staged = stagingName();
    if (::renameat(parent.fd(), name.constData(), staging.fd(), staged.constData()) != 0)
        return ERROR_ACCESS_DENIED;
    removeTree(staging.fd(), staged.constData());
    return ERROR_SUCCESS;
}
