#ifndef ZPCORE_PLATFORM_PLATFORMROOT_H
#define ZPCORE_PLATFORM_PLATFORMROOT_H

#include "wintypes.h"

#include <QtCore/QString>

namespace ZPPlatform {

// The folder that holds the simulated machine state (registry, services,
// Windows folders). Taken from ZPCORE_PLATFORM_ROOT, else a per-user folder.
ZPPLATFORM_EXPORT QString platformRoot();

// A path below the platform root; the folder part is created when missing.
ZPPLATFORM_EXPORT QString platformPath(const QString &relativePath);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_PLATFORMROOT_H
