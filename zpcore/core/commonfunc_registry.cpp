/*
 * Reads, writes, lists and deletes registry keys and values. Values and listings go through an
 * OpenKey that lives for one call, reads fill a fixed buffer in queryValue, and keys are deleted
 * by path. The view flag means the same throughout, as viewAccess sets it, so what was written
 * with one setting should be read with the same. Failures come back as false, 0 or something
 * empty, without a reason.
 */
#include "commonfunc.h"

#include <cstring>
#include <string>

namespace ZPCore {

namespace {

const DWORD valueBufferSize = 1024;
const DWORD nameBufferLength = 1024;

// True leaves the choice to the system, which is the view of the process's own bitness; false
// forces the 64-bit view.
REGSAM viewAccess(REGSAM access, bool view)
{
    return view ? access : (access | KEY_WOW64_64KEY);
}

// An open registry key, closed on every way out.
class OpenKey
{
public:
    OpenKey(HKEY root, const QString &subKey, REGSAM access, bool view)
    {
        const std::wstring path = subKey.toStdWString();
        if (RegOpenKeyExW(root, path.c_str(), 0, viewAccess(access, view), &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~OpenKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    // Not copyable, as two objects would close the same handle.
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    bool isOpen() const { return m_key != nullptr; }
    HKEY handle() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Reads a value into the 1024-byte buffer; the buffer is zero-filled first.
bool queryValue(const HKEY &root, const QString &subKey, const QString &valueName, bool view, BYTE *buffer,
                DWORD *type, DWORD *size)
{
    // The key stays open until the return, which covers the query below.
    const OpenKey key(root, subKey, KEY_READ, view);
    if (!key.isOpen())
        return false;
    // The zeros matter to callers that read four bytes: a value of one byte, 5, then reads as the
    // number 5. size goes in as the capacity and comes back as the bytes stored, and a value above
    // 1024 bytes fails.
    std::memset(buffer, 0, valueBufferSize);
    *size = valueBufferSize;
    const std::wstring name = valueName.toStdWString();
    return RegQueryValueExW(key.handle(), name.c_str(), nullptr, type, buffer, size) == ERROR_SUCCESS;
}

} // namespace

// False also when the key is there but may not be read.
bool CommonFunc::RegKeyExist(const HKEY &root, const QString &subKey, const bool &view)
{
    return OpenKey(root, subKey, KEY_READ, view).isOpen();
}

// Returns a REG_DWORD as signed decimal text, so 0xFFFFFFFF gives "-1", and takes any other type
// as UTF-16 text. A value that is absent and one that is empty both give an empty string.
QString CommonFunc::getRegKeyValue(const HKEY &root, const QString &subKey, const QString &valueName,
                                   const bool &view)
{
    // Aligned because it is read as 16-bit units below.
    alignas(4) BYTE buffer[valueBufferSize];
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!queryValue(root, subKey, valueName, view, buffer, &type, &size))
        return QString();
    if (type == REG_DWORD) {
        qint32 number;
        std::memcpy(&number, buffer, sizeof number);
        return QString::number(number);
    }
    // Text up to the first zero unit, never past the data.
    const auto *units = reinterpret_cast<const char16_t *>(buffer);
    // Half the byte count, rounded down: "abc" stored with its zero has 8 bytes, so 4 units are
    // available and the scan stops at 3.
    const int available = int(size / 2);
    int length = 0;
    while (length < available && units[length] != 0)
        ++length;
    return QString::fromUtf16(units, length);
}

// Meant for numeric values: the type is not looked at and the first four bytes are taken. An
// absent value gives 0, the same as a stored 0.
int CommonFunc::getRegKeyIntValue(const HKEY &root, const QString &subKey, const QString &valueName,
                                  const bool &view)
{
    BYTE buffer[valueBufferSize];
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!queryValue(root, subKey, valueName, view, buffer, &type, &size))
        return 0;
    qint32 number;
    std::memcpy(&number, buffer, sizeof number);
    return number;
}

// The key must exist already, as it is opened and not created.
bool CommonFunc::setRegKeyValue(const HKEY &root, const QString &subKey, const QString &valueName,
                                const QString &value, const bool &view)
{
    const OpenKey key(root, subKey, KEY_WRITE, view);
    if (!key.isOpen())
        return false;
    const std::wstring name = valueName.toStdWString();
    // The text's UTF-16 units without a terminating zero.
    return RegSetValueExW(key.handle(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.utf16()),
                          DWORD(value.size()) * 2)
            == ERROR_SUCCESS;
}

// Names of the direct subkeys only. A key that cannot be opened gives an empty list, just like one
// without subkeys.
QStringList CommonFunc::enumRegKeys(const HKEY &root, const QString &subKey, const bool &view)
{
    QStringList names;
    const OpenKey key(root, subKey, KEY_READ, view);
    if (!key.isOpen())
        return names;
    WCHAR name[nameBufferLength];
    for (DWORD index = 0;; ++index) {
        // Set anew on each pass, since the call replaces the capacity with the length of the name
        // it found.
        DWORD length = nameBufferLength;
        const LSTATUS status = RegEnumKeyExW(key.handle(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Any other error ends the list too: an index that fails stays failed.
        if (status != ERROR_SUCCESS)
            break;
        names.append(ZPPlatform::fromWide(name, int(length)));
    }
    return names;
}

// Works only on a key without subkeys; DelRegKeyAll handles the others.
bool CommonFunc::DelRegKey(const HKEY &root, const QString &subKey, const bool &view)
{
    const std::wstring path = subKey.toStdWString();
    return RegDeleteKeyExW(root, path.c_str(), viewAccess(KEY_WRITE, view), 0) == ERROR_SUCCESS;
}

bool CommonFunc::DelRegKeyAll(const HKEY &root, const QString &subKey, const bool &view)
{
    // The names are collected in full before anything is deleted, because a deletion would shift
    // the indexes of an enumeration still running.
    const QStringList children = enumRegKeys(root, subKey, view);
    // Goes depth first: for A\B\C the order is C, B, A. Results of the inner calls can be ignored,
    // as a subkey that remains makes the final DelRegKey fail.
    for (const QString &child : children)
        DelRegKeyAll(root, subKey + QLatin1Char('\\') + child, view);
    return DelRegKey(root, subKey, view);
}

// Removes one value and leaves the key in place; false also when there was no such value.
bool CommonFunc::DelRegValue(const HKEY &root, const QString &subKey, const QString &valueName, const bool &view)
{
    const OpenKey key(root, subKey, KEY_WRITE, view);
    if (!key.isOpen())
        return false;
    const std::wstring name = valueName.toStdWString();
    return RegDeleteValueW(key.handle(), name.c_str()) == ERROR_SUCCESS;
}

} // namespace ZPCore
