#ifndef ZPCORE_PLATFORM_COM_P_H
#define ZPCORE_PLATFORM_COM_P_H

#include "com.h"

#include <atomic>

namespace ZPPlatform {

extern std::atomic<long> liveComObjects;

// The reference counting and QueryInterface every object of the layer shares.
// An object starts with one reference, the creator's.
template <typename Interface>
class ComObject : public Interface
{
public:
    ComObject() { ++liveComObjects; }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == interfaceId()) {
            *ppvObject = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~ComObject() override { --liveComObjects; }
    virtual const IID &interfaceId() const = 0;

private:
    std::atomic<ULONG> m_references{1};
};

// The in-process server behind CLSID_WbemLocator.
HRESULT createWbemLocator(REFIID riid, void **ppv);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_COM_P_H
