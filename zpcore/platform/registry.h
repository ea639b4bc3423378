#ifndef ZPCORE_PLATFORM_REGISTRY_H
#define ZPCORE_PLATFORM_REGISTRY_H

// The registry of the simulated machine: a tree of folders below the platform
// root ("Registry/<root key>/..."), one folder a key, shared by every process
// that uses the same root. Key and value names compare without case.
//
// The machine is 64-bit Windows and the library a 32-bit program on it, so
// HKEY_LOCAL_MACHINE\SOFTWARE has two views: without KEY_WOW64_64KEY its keys
// live below HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node.
//
// Exported so that tools and tests can set up and inspect a machine.

#include "widestring.h"
#include "wintypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

typedef struct HKEY__ *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(ULONG_PTR(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(ULONG_PTR(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(ULONG_PTR(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(ULONG_PTR(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(ULONG_PTR(0x80000005u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define ERROR_BADKEY 1010L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_KEY_DELETED 1018L

ZPPLATFORM_EXPORT LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
ZPPLATFORM_EXPORT LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                      REGSAM desired, void *security, PHKEY result, DWORD *disposition);
ZPPLATFORM_EXPORT LSTATUS RegCloseKey(HKEY key);

// A null data pointer asks for the size; a buffer too small gives
// ERROR_MORE_DATA with the size needed. Data are returned as stored: no
// terminating zero is added to a string.
ZPPLATFORM_EXPORT LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD *reserved, DWORD *type, BYTE *data,
                                       DWORD *dataSize);
ZPPLATFORM_EXPORT LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                                     DWORD dataSize);
ZPPLATFORM_EXPORT LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Sub-keys come in the order of their names, without case; past the last one
// the answer is ERROR_NO_MORE_ITEMS. The class and the time are not kept.
ZPPLATFORM_EXPORT LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD *nameLength, DWORD *reserved,
                                    LPWSTR keyClass, DWORD *classLength, PFILETIME lastWriteTime);
// Values come in the order they were first written.
ZPPLATFORM_EXPORT LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD *valueNameLength,
                                    DWORD *reserved, DWORD *type, BYTE *data, DWORD *dataSize);

// A key that still has sub-keys is not deleted (ERROR_ACCESS_DENIED).
ZPPLATFORM_EXPORT LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved);

// Names are UTF-16 that Windows could store: a name with a NUL or a code point
// that is no character (half of a surrogate pair) is refused
// (ERROR_INVALID_PARAMETER; a query finds no such value).

namespace ZPPlatform {

// One change of a key's values: a value set to a type and data, or removed.
struct RegistryValueChange
{
    QString name;
    bool remove = false;
    DWORD type = REG_NONE;
    QByteArray data;
};

// Applies changes to the values of an open key in order and writes the key's
// values once, where RegSetValueExW writes them all again for each value: a
// tool that imports many values of one key uses it. Removing a missing value
// is no error. On failure nothing is changed; *failed is then the index of
// the change whose name is refused, or -1.
ZPPLATFORM_EXPORT LSTATUS changeRegistryValues(HKEY key, const QVector<RegistryValueChange> &changes, int *failed);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_REGISTRY_H
