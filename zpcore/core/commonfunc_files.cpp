/*
 * Walks folder trees with POSIX calls, reads version resources and icons through Win32 calls, and
 * hands over a token file once. The size count and the file search share two helpers: readFolder
 * lists a folder and leaves its descriptor open, entryType uses that descriptor to classify
 * entries, and the caller then closes it. The version and description getters both load the whole
 * resource with versionBlock and query inside it, so the block must outlive the pointers taken
 * from it.
 */
#include "commonfunc.h"

#include <zpcore/platform/module.h>
#include <zpcore/platform/sysinfo.h>
#include <zpcore/platform/verinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZPCore {

namespace {

// The entries of a folder, read whole so that no folder stays open while
// the walk goes deeper: any depth of tree runs with one descriptor.
struct Entry
{
    std::string name;
    unsigned char type;
};

// On success the caller owns *fd and must close it; on failure it has nothing to close. Entries
// are appended, so the vector should come in empty.
bool readFolder(const QByteArray &path, int *fd, std::vector<Entry> *entries)
{
    *fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0)
        return false;
    // The stream gets a duplicate because closedir closes the descriptor it was given, while
    // callers still need *fd for fstatat.
    DIR *dir = ::fdopendir(::dup(*fd));
    if (!dir) {
        ::close(*fd);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries->push_back({entry->d_name, entry->d_type});
    }
    ::closedir(dir);
    return true;
}

// The type of an entry as Qt tells folders, files, links and system entries apart.
unsigned char entryType(int folder, const Entry &entry, struct stat *info, bool *statted)
{
    *statted = false;
    // Some file systems leave the type unknown in the listing, and only then is a stat spent. info
    // is filled only when *statted comes back true.
    if (entry.type != DT_UNKNOWN)
        return entry.type;
    // An entry that vanished since the listing ends as DT_UNKNOWN, which both callers ignore.
    if (::fstatat(folder, entry.name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    *statted = true;
    if (S_ISDIR(info->st_mode))
        return DT_DIR;
    if (S_ISREG(info->st_mode))
        return DT_REG;
    return S_ISLNK(info->st_mode) ? DT_LNK : DT_UNKNOWN;
}

// Device and inode together, as an inode number is unique only within one file system.
typedef QPair<dev_t, ino_t> FolderId;

// Folders first, then files, each by name; links count as what they point
// to, and hidden and system entries are left out.
QString findIn(const QString &folder, const QByteArray &wanted, QSet<FolderId> *path)
{
    const QByteArray encoded = QFile::encodeName(folder);
    int fd = -1;
    std::vector<Entry> entries;
    if (!readFolder(encoded, &fd, &entries))
        return QString();
    struct stat self;
    // The set holds just the chain of folders from the start down to this one's parent. A link in
    // a/b that points to a stops here, but a folder reached by two separate routes is searched
    // both times.
    if (::fstat(fd, &self) != 0 || path->contains({self.st_dev, self.st_ino})) {
        // A link back up the tree: its folders are being searched already.
        ::close(fd);
        return QString();
    }
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const Entry &entry : entries) {
        if (entry.name[0] == '.')
            continue;
        struct stat info;
        bool statted = false;
        unsigned char type = entryType(fd, entry, &info, &statted);
        if (type == DT_LNK) {
            type = DT_UNKNOWN;
            // Flag 0 follows the link. A dangling one fails here, keeps DT_UNKNOWN and is skipped.
            if (::fstatat(fd, entry.name.c_str(), &info, 0) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : (S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type == DT_DIR)
            folders.push_back(entry.name);
        else if (type == DT_REG)
            files.push_back(entry.name);
    }
    ::close(fd);
    std::sort(folders.begin(), folders.end());
    const FolderId id{self.st_dev, self.st_ino};
    // Inserted before going deeper and removed on both ways out, so that a sibling folder does not
    // see this one as its ancestor.
    path->insert(id);
    // Subfolders come before this folder's own files: with both sub/x and x present, sub/x is the
    // result.
    for (const std::string &name : folders) {
        const QString found = findIn(folder + QLatin1Char('/') + QFile::decodeName(name.c_str()), wanted, path);
        if (!found.isEmpty()) {
            path->remove(id);
            return found;
        }
    }
    path->remove(id);
    std::sort(files.begin(), files.end());
    for (const std::string &name : files) {
        if (name == wanted.constData())
            return folder + QLatin1Char('/') + QFile::decodeName(name.c_str());
    }
    return QString();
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
    // A failed read gives the same empty block as a file without a resource.
    if (!GetFileVersionInfoW(name.c_str(), handle, size, block.data()))
        return QByteArray();
    return block;
}

// Pads to four digits: 0x409 becomes "000409" and then "0409". Three zeros are enough because even
// 0 yields one digit.
QString fourDigitHex(uint value)
{
    return (QStringLiteral("000") + QString::number(value, 16)).right(4);
}

} // namespace

// True for folders as well as files; a link counts by its target, so a dangling one does not
// exist.
bool CommonFunc::isFileExisted(QString path)
{
    return QFile::exists(path);
}

// Sums file sizes in bytes with a list of pending folders instead of recursion. Hidden files
// count, unlike in findFile, and a folder that cannot be read adds nothing. As links are not
// followed, no check for loops is needed.
quint64 CommonFunc::dirSize(const QString &folder)
{
    quint64 total = 0;
    QVector<QByteArray> pending{QFile::encodeName(folder)};
    while (!pending.isEmpty()) {
        const QByteArray path = pending.takeLast();
        int fd = -1;
        std::vector<Entry> entries;
        if (!readFolder(path, &fd, &entries))
            continue;
        for (const Entry &entry : entries) {
            struct stat info;
            bool statted = false;
            // Links are not followed; system entries are not counted.
            const unsigned char type = entryType(fd, entry, &info, &statted);
            if (type == DT_DIR) {
                pending.append(path + '/' + QByteArray(entry.name.c_str(), int(entry.name.size())));
            } else if (type == DT_REG) {
                // When entryType already had to stat the entry, info holds its size and the second
                // call is saved.
                if (statted || ::fstatat(fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                    total += quint64(info.st_size);
            }
        }
        ::close(fd);
    }
    return total;
}

QString CommonFunc::findFile(const QString &folder, const QString &fileName)
{
    void *redirection = nullptr;
    // Redirection has to be off for the whole search, and is restored only if it was really
    // switched off here.
    const bool switched = isWow64() && Wow64DisableWow64FsRedirection(&redirection);
    QSet<FolderId> path;
    const QString found = QFile::exists(folder) ? findIn(folder, QFile::encodeName(fileName), &path) : QString();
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
    // Copied out rather than read in place, so the alignment of the data inside the block does not
    // matter.
    std::memcpy(&info, value, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE)
        return QString();
    // Each 32-bit half holds two 16-bit numbers, the high word first: 0x00020005 and 0x000103E8
    // give "2.5.1.1000".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info.dwFileVersionMS >> 16)
        .arg(info.dwFileVersionMS & 0xffff)
        .arg(info.dwFileVersionLS >> 16)
        .arg(info.dwFileVersionLS & 0xffff);
}

// The description is stored per language, so the translation table is asked first and its first
// pair picks the string table. Empty when either lookup fails.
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
    // Language, then code page: 0x0409 and 0x04B0 give \StringFileInfo\040904b0\FileDescription.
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
    // The pixmap has its own copy of the image, so the icon handle is released here, after the
    // conversion.
    DestroyIcon(icon);
    return pixmap;
}

// Meant to succeed once per token: the file is removed after reading. When it cannot be opened,
// token keeps its old value.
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
