#ifndef ZPCORE_COREFUNCS_H
#define ZPCORE_COREFUNCS_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/enums.h>

namespace ZPCore {

// The installation's client type, read once from the "ClientType" INI file
// in the program's folder when the library loads.
class ZPCORE_EXPORT CoreFuncs
{
public:
    static Enums::ClientType GetClientType();

private:
    static int clientType;
};

} // namespace ZPCore

#endif // ZPCORE_COREFUNCS_H
