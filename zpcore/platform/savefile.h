#ifndef ZPCORE_PLATFORM_SAVEFILE_H
#define ZPCORE_PLATFORM_SAVEFILE_H

#include "wintypes.h"

#include <QtCore/QByteArray>

namespace ZPPlatform {

// Replaces the file `name` in the folder open as `folder` with `content`, all
// or nothing: after a failure, a full disk or a power cut the file holds its
// old content or the new one, never a part. The new content is written to a
// file without a name where the file system allows, else to
// "<name>.<pid>.<n>"; it reaches the disk before it takes the old file's
// place. Such names that a process which has ended left behind are removed.
// False with errno set on failure, the old file left as it was; only when the
// folder cannot be synced after the rename is the new content in place.
ZPPLATFORM_EXPORT bool replaceFileAt(int folder, const char *name, const QByteArray &content);

// The same for the file at `path` below the platform root (an absolute path,
// as for openFileBelowRoot); missing folders on the way are made.
ZPPLATFORM_EXPORT bool replaceFileBelowRoot(const QByteArray &path, const QByteArray &content);

// Appends `record` to the file open as `fd` (O_APPEND), which is `end` bytes
// long, all or nothing: a write cut short, or a failed sync when `sync` is
// set, is cut back off the file. False with errno set on failure.
ZPPLATFORM_EXPORT bool appendWhole(int fd, qint64 end, const QByteArray &record, bool sync);

// The Windows error code for a file operation that failed with `error` (an
// errno value): a full disk is ERROR_DISK_FULL, running out of descriptors
// ERROR_TOO_MANY_OPEN_FILES, out of memory ERROR_NO_SYSTEM_RESOURCES.
ZPPLATFORM_EXPORT DWORD errorFromErrno(int error);

// Whether a failure with `error` (an errno value) says only that this process
// or the system is short of descriptors or memory: nothing about what was
// looked at, which may well be there.
ZPPLATFORM_EXPORT bool isShortOfResources(int error);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_SAVEFILE_H
