#include "fileshell.h"
#include "platformroot.h"
#include "process_p.h"
#include "savefile.h"
#include "threads.h"
#include "widestring.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies text into a Windows-style buffer: the length without the terminator
// when it fits, else the size needed.
UINT copyFolderPath(const QString &path, LPWSTR buffer, UINT size)
{
    const std::wstring text = path.toStdWString();
    const UINT needed = UINT(text.size()) + 1;
    if (!buffer || size < needed)
        return needed;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return UINT(text.size());
}

// An open file, or a symbolic link opened as itself (O_PATH). The descriptor
// leaves the object when the C runtime takes it over.
struct FileObject : ZPPlatform::KernelObject
{
    explicit FileObject(int descriptor)
        : fd(descriptor)
    {
    }
    ~FileObject() override
    {
        const int open = fd.exchange(-1);
        if (open >= 0)
            ::close(open);
    }

    std::atomic<int> fd;
};

// A file found gone at its name while a handle was made: the name changed
// hands, and the open starts again.
const DWORD nameChanged = DWORD(-1);
// Each further attempt follows a rename or removal by another process.
const int openAttempts = 16;

// The error of a failed call on `path`: a missing file in an existing folder
// is ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND.
DWORD fileError(int error, const QByteArray &path)
{
    switch (error) {
    case ENOENT: {
        const int slash = path.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
        struct stat info;
        return ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ZPPlatform::errorFromErrno(error);
    }
}

struct Opened
{
    int fd = -1;
    bool existed = false;
    bool link = false;
    DWORD error = ERROR_SUCCESS;
};

// One attempt at the name: the file created, or the one found there, not yet
// checked for its kind. `descriptorFlags` carry the access and O_CLOEXEC.
Opened openName(const QByteArray &path, int descriptorFlags, DWORD disposition, bool noFollow)
{
    Opened opened;
    const int flags = descriptorFlags | O_NOCTTY | O_NONBLOCK;
    if (disposition != OPEN_EXISTING) {
        // O_EXCL makes nothing through a link, and says whether the file is new.
        opened.fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (opened.fd >= 0)
            return opened;
        if (errno != EEXIST) {
            opened.error = fileError(errno, path);
            return opened;
        }
        if (disposition == CREATE_NEW) {
            opened.error = ERROR_FILE_EXISTS;
            return opened;
        }
    }
    opened.existed = true;
    opened.fd = ::open(path.constData(), flags | (noFollow ? O_NOFOLLOW : 0));
    if (opened.fd >= 0)
        return opened;
    const int error = errno;
    if (error == ELOOP && noFollow) {
        opened.fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | (descriptorFlags & O_CLOEXEC));
        struct stat info;
        if (opened.fd >= 0 && ::fstat(opened.fd, &info) == 0 && S_ISLNK(info.st_mode)) {
            opened.link = true;
            return opened;
        }
        if (opened.fd >= 0)
            ::close(opened.fd);
        opened.fd = -1;
        opened.error = ERROR_CANT_RESOLVE_FILENAME;
        return opened;
    }
    if (error == ENOENT && disposition == OPEN_ALWAYS) {
        if (noFollow) {
            opened.error = nameChanged;
            return opened;
        }
        // Removed meanwhile, or a link to nothing: the file is made where
        // the name leads, as a followed link makes it.
        opened.existed = false;
        opened.fd = ::open(path.constData(), flags | O_CREAT, 0666);
        if (opened.fd >= 0)
            return opened;
    }
    opened.error = fileError(errno, path);
    return opened;
}

// Takes the share mode's lock on the regular file just opened and checks that
// the name still leads to it; ERROR_SUCCESS, nameChanged or the error.
DWORD shareFile(int fd, const QByteArray &path, DWORD shareMode, bool noFollow)
{
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return fileError(errno, path);
    if (!S_ISREG(opened.st_mode))
        return ERROR_ACCESS_DENIED;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return fileError(errno, path);
    const int lock = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) ? LOCK_SH : LOCK_EX;
    int result;
    while ((result = ::flock(fd, lock | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0)
        return errno == EWOULDBLOCK ? DWORD(ERROR_SHARING_VIOLATION) : fileError(errno, path);
    struct stat named;
    if (::fstatat(AT_FDCWD, path.constData(), &named, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0
        || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return nameChanged;
    }
    return ERROR_SUCCESS;
}

FILETIME fileTime(const struct statx_timestamp &time)
{
    // 100-ns ticks since 1601-01-01, 11644473600 s before 1970.
    const qint64 seconds = qint64(time.tv_sec) + Q_INT64_C(11644473600);
    const quint64 ticks = seconds < 0 ? 0 : quint64(seconds) * 10000000u + time.tv_nsec / 100u;
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

} // namespace

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows"), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows/System32"),
                          buffer, size);
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    if (!fileName || !(desiredAccess & readWrite) || (desiredAccess & ~readWrite)
        || (creationDisposition != CREATE_NEW && creationDisposition != OPEN_EXISTING
            && creationDisposition != OPEN_ALWAYS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QByteArray path = QFile::encodeName(ZPPlatform::fromWide(fileName));
    const bool noFollow = flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT;
    int flags = (desiredAccess & readWrite) == readWrite ? O_RDWR
            : (desiredAccess & GENERIC_WRITE)            ? O_WRONLY
                                                         : O_RDONLY;
    if (!securityAttributes || !securityAttributes->bInheritHandle)
        flags |= O_CLOEXEC;

    DWORD error = ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        const Opened opened = openName(path, flags, creationDisposition, noFollow);
        if (opened.fd < 0) {
            if (opened.error == nameChanged)
                continue;
            SetLastError(opened.error);
            return INVALID_HANDLE_VALUE;
        }
        error = opened.link ? DWORD(ERROR_SUCCESS) : shareFile(opened.fd, path, shareMode, noFollow);
        if (error != ERROR_SUCCESS) {
            ::close(opened.fd);
            if (error == nameChanged) {
                error = ERROR_SHARING_VIOLATION;
                continue;
            }
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE handle = ZPPlatform::addHandle(std::make_shared<FileObject>(opened.fd));
        SetLastError(opened.existed && creationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    const auto object = ZPPlatform::objectOf<FileObject>(file);
    const int fd = object ? object->fd.load() : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statx info;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        SetLastError(fileError(errno, QByteArray()));
        return FALSE;
    }
    DWORD attributes = 0;
    if (S_ISLNK(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if (S_ISDIR(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISLNK(info.stx_mode) && !(info.stx_mode & 0222))
        attributes |= FILE_ATTRIBUTE_READONLY;
    information->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    // A file system that keeps no creation time gives none.
    information->ftCreationTime = (info.stx_mask & STATX_BTIME) ? fileTime(info.stx_btime) : FILETIME{0, 0};
    information->ftLastAccessTime = fileTime(info.stx_atime);
    information->ftLastWriteTime = fileTime(info.stx_mtime);
    information->dwVolumeSerialNumber = (info.stx_dev_major << 20) | info.stx_dev_minor;
    information->nFileSizeHigh = DWORD(info.stx_size >> 32);
    information->nFileSizeLow = DWORD(info.stx_size);
    information->nNumberOfLinks = info.stx_nlink;
    information->nFileIndexHigh = DWORD(info.stx_ino >> 32);
    information->nFileIndexLow = DWORD(info.stx_ino);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    if (!existingFileName || !newFileName || (flags & ~DWORD(MOVEFILE_REPLACE_EXISTING))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QByteArray from = QFile::encodeName(ZPPlatform::fromWide(existingFileName));
    const QByteArray to = QFile::encodeName(ZPPlatform::fromWide(newFileName));
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    const int result = replace ? ::rename(from.constData(), to.constData())
                               : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result == 0)
        return TRUE;
    const int error = errno;
    struct stat source;
    switch (error) {
    case EEXIST:
        SetLastError(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
        break;
    case EISDIR:
    case ENOTEMPTY:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
    case ENOENT:
        // The source is there: a folder on the way to the new name is missing.
        SetLastError(::lstat(from.constData(), &source) == 0 ? DWORD(ERROR_PATH_NOT_FOUND) : fileError(error, from));
        break;
    default:
        SetLastError(fileError(error, from));
        break;
    }
    return FALSE;
}

int _open_osfhandle(std::intptr_t osfhandle, int)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(osfhandle);
    const auto file = ZPPlatform::objectOf<FileObject>(handle);
    const int fd = file ? file->fd.exchange(-1) : -1;
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    ZPPlatform::closeObjectHandle(handle);
    return fd;
}
