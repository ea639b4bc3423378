#include "commonfunc.h"

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/module.h>
#include <zpcore/platform/sysinfo.h>
#include <zpcore/platform/threads.h>
#include <zpcore/platform/verinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace ZPCore {

namespace {

// Calls `visit` for each entry of a folder but "." and ".."; false when the
// folder cannot be read. The listing holds the folder open only while it is
// read, so a walk of any depth keeps no folder open.
template <typename Visit>
bool forEachEntry(const QString &folder, FINDEX_SEARCH_OPS search, Visit visit)
{
    const std::wstring pattern = (folder + QStringLiteral("/*")).toStdWString();
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, search, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0)
            visit(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

// What a path leads to, links followed; false when it leads nowhere.
bool describeTarget(const QString &path, BY_HANDLE_FILE_INFORMATION *information)
{
    const std::wstring name = path.toStdWString();
    const HANDLE target = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return false;
    const bool described = GetFileInformationByHandle(target, information);
    CloseHandle(target);
    return described;
}

// The attributes of what an entry leads to, links followed; 0 when it leads nowhere.
DWORD targetAttributes(const QString &folder, const WIN32_FIND_DATAW &entry)
{
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return entry.dwFileAttributes;
    BY_HANDLE_FILE_INFORMATION target;
    if (!describeTarget(folder + QLatin1Char('/') + QString::fromWCharArray(entry.cFileName), &target))
        return 0;
    return target.dwFileAttributes;
}

// A file of that very name lies in the folder: not hidden, no folder, no
// system entry; a link counts as what it leads to.
bool holdsFile(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    const std::wstring path = (folder + QLatin1Char('/') + name).toStdWString();
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
        return false;
    const DWORD attributes = targetAttributes(folder, entry);
    return attributes && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM));
}

typedef QPair<DWORD, quint64> FolderId;

// Folders first, then files, each by name; links count as what they lead
// to, and hidden and system entries are left out.
QString findIn(const QString &folder, const QString &wanted, QSet<FolderId> *path)
{
    BY_HANDLE_FILE_INFORMATION self;
    if (!describeTarget(folder, &self) || !(self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return QString();
    const FolderId id{self.dwVolumeSerialNumber, quint64(self.nFileIndexHigh) << 32 | self.nFileIndexLow};
    // A link back up the tree: its folders are being searched already.
    if (path->contains(id))
        return QString();
    // Only folders are listed; the file is then looked up by its name.
    std::vector<std::wstring> folders;
    const bool listed = forEachEntry(folder, FindExSearchLimitToDirectories, [&](const WIN32_FIND_DATAW &entry) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
            return;
        const DWORD attributes = targetAttributes(folder, entry);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_SYSTEM))
            folders.push_back(entry.cFileName);
    });
    if (!listed)
        return QString();
    std::sort(folders.begin(), folders.end());
    path->insert(id);
    for (const std::wstring &name : folders) {
        const QString found = findIn(folder + QLatin1Char('/') + QString::fromStdWString(name), wanted, path);
        if (!found.isEmpty()) {
            path->remove(id);
            return found;
        }
    }
    path->remove(id);
    return holdsFile(folder, wanted) ? folder + QLatin1Char('/') + wanted : QString();
}

// Reads the version resource of a file; empty when it has none.
QByteArray versionBlock(const QString &path)
{
    const std::wstring name = path.toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0)
        return QByteArray();
    QByteArray block(int(size), '\0');
    if (!GetFileVersionInfoW(name.c_str(), handle, size, block.data()))
        return QByteArray();
    return block;
}

QString fourDigitHex(uint value)
{
    return (QStringLiteral("000") + QString::number(value, 16)).right(4);
}

} // namespace

bool CommonFunc::isFileExisted(QString path)
{
    return QFile::exists(path);
}

quint64 CommonFunc::dirSize(const QString &folder)
{
    quint64 total = 0;
    QVector<QString> pending{folder};
    while (!pending.isEmpty()) {
        const QString path = pending.takeLast();
        // A folder that cannot be read adds nothing.
        forEachEntry(path, FindExSearchNameMatch, [&](const WIN32_FIND_DATAW &entry) {
            // Links are not followed; system entries are not counted.
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM))
                return;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                pending.append(path + QLatin1Char('/') + QString::fromWCharArray(entry.cFileName));
            else
                total += quint64(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
        });
    }
    return total;
}

QString CommonFunc::findFile(const QString &folder, const QString &fileName)
{
    void *redirection = nullptr;
    const bool switched = isWow64() && Wow64DisableWow64FsRedirection(&redirection);
    QSet<FolderId> path;
    const QString found = QFile::exists(folder) ? findIn(folder, fileName, &path) : QString();
    if (switched)
        Wow64RevertWow64FsRedirection(redirection);
    return found;
}

QString CommonFunc::getFileVersion(const QString &path)
{
    const QByteArray block = versionBlock(path);
    if (block.isEmpty())
        return QString();
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.constData(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return QString();
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, value, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info.dwFileVersionMS >> 16)
        .arg(info.dwFileVersionMS & 0xffff)
        .arg(info.dwFileVersionLS >> 16)
        .arg(info.dwFileVersionLS & 0xffff);
}

QString CommonFunc::getFileDescription(const QString &path)
{
    const QByteArray block = versionBlock(path);
    if (block.isEmpty())
        return QString();
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.constData(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return QString();
    WORD translation[2];
    std::memcpy(translation, value, sizeof translation);
    const QString subBlock = QStringLiteral("\\StringFileInfo\\") + fourDigitHex(translation[0])
            + fourDigitHex(translation[1]) + QStringLiteral("\\FileDescription");
    const std::wstring query = subBlock.toStdWString();
    if (!VerQueryValueW(block.constData(), query.c_str(), &value, &length) || length == 0)
        return QString();
    return QString::fromWCharArray(static_cast<const WCHAR *>(value));
}

QString CommonFunc::getCurrentAppFileVersion()
{
    return getFileVersion(QCoreApplication::applicationFilePath());
}

QPixmap CommonFunc::extractIcon(const QString &file, int index)
{
    const std::wstring name = file.toStdWString();
    const HICON icon = ExtractIconW(GetModuleHandleW(nullptr), name.c_str(), UINT(index));
    if (!icon)
        return QPixmap();
    const QPixmap pixmap = QtWin::fromHICON(icon);
    DestroyIcon(icon);
    return pixmap;
}

bool CommonFunc::readToken(QString &token)
{
    QFile file(currentPath() + QStringLiteral("/webclient/token"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // No other user may read it while it is still there.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    token = QString::fromUtf8(file.readAll());
    file.close();
    file.remove();
    return true;
}

} // namespace ZPCore
