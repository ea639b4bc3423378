#ifndef ZPCORE_TESTS_COMSTATE_H
#define ZPCORE_TESTS_COMSTATE_H

#include <zpcore/platform/wbem.h>

// Whether the calling thread has entered COM: creating an object fails with
// CO_E_NOTINITIALIZED only when it has not. The state itself is not touched.
inline bool comInitialized()
{
    IWbemLocator *locator = nullptr;
    const HRESULT status = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                            reinterpret_cast<LPVOID *>(&locator));
    if (locator)
        locator->Release();
    return status != CO_E_NOTINITIALIZED;
}

#endif // ZPCORE_TESTS_COMSTATE_H
