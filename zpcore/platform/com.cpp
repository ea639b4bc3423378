/*
 * Implements COM within the process: apartments counted per thread, creation of one known class,
 * and the BSTR, SAFEARRAY and VARIANT types on top of calloc and free. Strings and arrays keep a
 * hidden header in front of the pointer callers hold, so they must be released by the matching
 * call here. Arrays and variants share the per-type rules in elementSize, copyElement and
 * clearElement, which recurse when an array holds variants. A thread has to pass CoInitializeEx
 * before CoCreateInstance works on it.
 */
#include "com_p.h"
#include "wbem.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace ZPPlatform {
// ComObject's constructor raises this and its destructor lowers it; atomic because objects may
// live on different threads.
std::atomic<long> liveComObjects{0};
}

namespace {

// Counts blocks, not bytes: an array of two strings adds three, one for itself and one for each
// string.
std::atomic<long> liveAllocations{0};

// One thread's COM state. The mode means something only while initialisations is above zero.
struct Apartment
{
    int initialisations = 0;
    DWORD mode = COINIT_MULTITHREADED;
};
thread_local Apartment apartment;

} // namespace

bool operator==(const GUID &a, const GUID &b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
        && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    // COINIT_MULTITHREADED is 0 and has no bit to test: it is simply the absence of
    // COINIT_APARTMENTTHREADED.
    const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved || (coInit & ~known))
        return E_INVALIDARG;
    // Only this bit decides the mode, so calls that differ in the other flags do not conflict.
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (apartment.initialisations > 0) {
        if (apartment.mode != mode)
            return RPC_E_CHANGED_MODE;
        ++apartment.initialisations;
        return S_FALSE;
    }
    apartment.mode = mode;
    apartment.initialisations = 1;
    return S_OK;
}

void CoUninitialize()
{
    // A surplus call is ignored instead of taking the count below zero. Once the count is back at
    // zero, the thread may choose the other mode.
    if (apartment.initialisations > 0)
        --apartment.initialisations;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID *ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (apartment.initialisations == 0)
        return CO_E_NOTINITIALIZED;
    // Any class but the WMI locator, and any context without the in-process bit, is reported as
    // not registered.
    if (rclsid != CLSID_WbemLocator || !(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return ZPPlatform::createWbemLocator(riid, ppv);
}

// Only checks its arguments against the known constants; nothing is recorded on the proxy.
HRESULT CoSetProxyBlanket(IUnknown *proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR *, DWORD authnLevel,
                          DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE, DWORD)
{
    if (!proxy)
        return E_INVALIDARG;
    const bool knownAuthn = authnSvc == RPC_C_AUTHN_NONE || authnSvc == RPC_C_AUTHN_WINNT
        || authnSvc == RPC_C_AUTHN_DEFAULT;
    const bool knownAuthz = authzSvc == RPC_C_AUTHZ_NONE || authzSvc == RPC_C_AUTHZ_DEFAULT;
    if (!knownAuthn || !knownAuthz || authnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY
        || impLevel > RPC_C_IMP_LEVEL_DELEGATE)
        return E_INVALIDARG;
    return S_OK;
}

// BSTR: a byte count, the characters, a zero character.

BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui)
{
    // Computed in std::size_t so that a large count does not wrap in 32 bits. The limit makes sure
    // the byte length fits the UINT prefix.
    const std::size_t bytes = std::size_t(ui) * sizeof(OLECHAR);
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    // With four-byte characters, a text of three takes 4 + 12 + 4 = 20 bytes. calloc supplies the
    // closing zero character, and a null strIn leaves ui zero characters for the caller to fill.
    auto *block = static_cast<char *>(std::calloc(1, sizeof(UINT) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const UINT byteLength = UINT(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR text = reinterpret_cast<BSTR>(block + sizeof(UINT));
    if (strIn)
        std::memcpy(text, strIn, bytes);
    ++liveAllocations;
    return text;
}

BSTR SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    // The length comes from the first zero character; text with embedded zeros needs
    // SysAllocStringLen.
    return SysAllocStringLen(psz, UINT(std::wcslen(psz)));
}

void SysFreeString(BSTR bstrString)
{
    if (!bstrString)
        return;
    --liveAllocations;
    // The block starts at the length prefix, not at the first character, so free needs the address
    // moved back.
    std::free(reinterpret_cast<char *>(bstrString) - sizeof(UINT));
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    UINT byteLength;
    std::memcpy(&byteLength, reinterpret_cast<char *>(bstr) - sizeof(UINT), sizeof byteLength);
    return byteLength;
}

UINT SysStringLen(BSTR pbstr)
{
    // Taken from the prefix, so embedded zero characters count too.
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

// SAFEARRAY: the element type is kept in front of the descriptor.

namespace {

// Callers see only the address of the array member; the type in front stays hidden from them.
struct ArrayBlock
{
    VARTYPE vt;
    SAFEARRAY array;
};

// Valid only for descriptors made by SafeArrayCreateVector, since it steps back over memory that
// only those have.
ArrayBlock *blockOf(SAFEARRAY *psa)
{
    return reinterpret_cast<ArrayBlock *>(reinterpret_cast<char *>(psa) - offsetof(ArrayBlock, array));
}

// Bytes one value takes inside an array. 0 means the type cannot be an element; type numbers with
// VT_ARRAY or VT_BYREF set end there too.
ULONG elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown *);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// VT_EMPTY and VT_NULL allow no flags, VT_VARIANT needs one, as a variant cannot directly hold
// another, and VT_DECIMAL passes although it has no element size.
bool validVariantType(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    if (base == VT_EMPTY || base == VT_NULL)
        return vt == base;
    if (base == VT_VARIANT)
        return vt & (VT_ARRAY | VT_BYREF);
    return elementSize(base) != 0 || base == VT_DECIMAL;
}

void *elementAt(SAFEARRAY *psa, LONG *rgIndices)
{
    if (!rgIndices)
        return nullptr;
    const SAFEARRAYBOUND &bound = psa->rgsabound[0];
    // Widened before subtracting so that extreme bounds cannot overflow. With lower bound 1 and
    // three elements, indices 1 to 3 give offsets 0 to 2, and index 0 gives -1, which is refused.
    const long long offset = static_cast<long long>(rgIndices[0]) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<long long>(bound.cElements))
        return nullptr;
    return static_cast<char *>(psa->pvData) + offset * psa->cbElements;
}

// Releases what one element owns and leaves it empty, so clearing it again does no harm. Plain
// values own nothing and stay as they are.
void clearElement(VARTYPE vt, void *element)
{
    switch (vt) {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR *>(element));
        *static_cast<BSTR *>(element) = nullptr;
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (IUnknown *unknown = *static_cast<IUnknown **>(element))
            unknown->Release();
        *static_cast<IUnknown **>(element) = nullptr;
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT *>(element));
        break;
    default:
        break;
    }
}

// Copies one element into raw storage: the target holds nothing to free.
HRESULT copyElement(VARTYPE vt, void *target, const void *source, std::size_t size)
{
    switch (vt) {
    case VT_BSTR: {
        const BSTR text = *static_cast<const BSTR *>(source);
        // Copied by stored length, so embedded zero characters survive; a null string stays null
        // and is no error.
        BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        if (text && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR *>(target) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown *unknown = *static_cast<IUnknown *const *>(source);
        if (unknown)
            unknown->AddRef();
        *static_cast<IUnknown **>(target) = unknown;
        return S_OK;
    }
    case VT_VARIANT:
        // VariantCopy clears its target first, so raw storage must be made VT_EMPTY before the
        // call.
        VariantInit(static_cast<VARIANT *>(target));
        return VariantCopy(static_cast<VARIANT *>(target), static_cast<const VARIANT *>(source));
    default:
        std::memcpy(target, source, size);
        return S_OK;
    }
}

} // namespace

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    // VT_CY and VT_ERROR have a size, which makes them valid in a VARIANT, but they are refused as
    // array elements.
    const ULONG size = elementSize(vt);
    if (size == 0 || vt == VT_CY || vt == VT_ERROR)
        return nullptr;
    auto *block = static_cast<ArrayBlock *>(std::calloc(1, sizeof(ArrayBlock)));
    if (!block)
        return nullptr;
    // Zeroed memory is a valid start for each type: null strings and interfaces, and variants of
    // type VT_EMPTY, which is 0. An array without elements has null data.
    void *data = cElements ? std::calloc(cElements, size) : nullptr;
    if (cElements && !data) {
        std::free(block);
        return nullptr;
    }
    block->vt = vt;
    SAFEARRAY &array = block->array;
    array.cDims = 1;
    array.fFeatures = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR)
        array.fFeatures |= FADF_BSTR;
    else if (vt == VT_UNKNOWN || vt == VT_DISPATCH)
        array.fFeatures |= FADF_UNKNOWN;
    else if (vt == VT_VARIANT)
        array.fFeatures |= FADF_VARIANT;
    array.cbElements = size;
    array.pvData = data;
    array.rgsabound[0].cElements = cElements;
    array.rgsabound[0].lLbound = lLbound;
    ++liveAllocations;
    return &array;
}

HRESULT SafeArrayDestroy(SAFEARRAY *psa)
{
    if (!psa)
        return S_OK;
    // Each SafeArrayAccessData must be balanced by SafeArrayUnaccessData before the array can go.
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    ArrayBlock *block = blockOf(psa);
    auto *element = static_cast<char *>(psa->pvData);
    // What the elements own has to be released while their storage still exists.
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i, element += psa->cbElements)
        clearElement(block->vt, element);
    std::free(psa->pvData);
    std::free(block);
    --liveAllocations;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY *psa)
{
    return psa ? psa->cDims : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = blockOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plUbound = LONG(static_cast<long long>(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

// The caller owns the copy. Whatever pv held before is overwritten without being freed.
HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv)
{
    if (!psa || !pv)
        return E_INVALIDARG;
    const void *element = elementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    return copyElement(blockOf(psa)->vt, pv, element, psa->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *rgIndices, void *pv)
{
    if (!psa)
        return E_INVALIDARG;
    void *element = elementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    const VARTYPE vt = blockOf(psa)->vt;
    // A string or an interface comes as itself, everything else by address.
    const void *source = (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) ? &pv : pv;
    // For strings and interfaces source is the address of pv and never null, so a null one can be
    // stored; other types need a real address.
    if (!source)
        return E_INVALIDARG;
    // Room for any element, the largest being a VARIANT.
    alignas(VARIANT) char copy[sizeof(VARIANT)];
    // Copying before clearing keeps the old element if the copy fails, and allows the source to be
    // that element itself.
    const HRESULT copied = copyElement(vt, copy, source, psa->cbElements);
    if (FAILED(copied))
        return copied;
    clearElement(vt, element);
    // Ownership moves into the array with the bytes, so the local copy must not be cleared.
    std::memcpy(element, copy, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    // The count is unsigned and would wrap if lowered from zero.
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    const VARTYPE vt = blockOf(psa)->vt;
    const SAFEARRAYBOUND &bound = psa->rgsabound[0];
    SAFEARRAY *copy = SafeArrayCreateVector(vt, bound.lLbound, bound.cElements);
    if (!copy)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < bound.cElements; ++i) {
        const std::size_t offset = std::size_t(i) * psa->cbElements;
        const HRESULT copied = copyElement(vt, static_cast<char *>(copy->pvData) + offset,
                                           static_cast<const char *>(psa->pvData) + offset, psa->cbElements);
        if (FAILED(copied)) {
            // Elements not reached are still zero, so this releases just the copies made so far.
            SafeArrayDestroy(copy);
            return copied;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

// VARIANT.

void VariantInit(VARIANTARG *pvarg)
{
    // Overwrites without freeing, so it suits fresh storage; a variant that owns something needs
    // VariantClear.
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG *pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    if (!validVariantType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    // A VT_BYREF variant only borrows its target, which therefore stays untouched.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            // A locked array makes this fail, and the variant then keeps both type and array.
            const HRESULT destroyed = SafeArrayDestroy(pvarg->parray);
            if (FAILED(destroyed))
                return destroyed;
        } else {
            // The union's members share one address, so this also reaches bstrVal and punkVal.
            clearElement(pvarg->vt, &pvarg->llVal);
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    // Going on would clear the source before it is read.
    if (pvargDest == pvargSrc)
        return S_OK;
    // Checked before the destination is cleared, so a bad source type leaves the destination as it
    // was.
    if (!validVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared))
        return cleared;
    // The bitwise copy is enough for plain values; pointers to owned data are replaced below by
    // duplicates.
    VARIANT copy = *pvargSrc;
    HRESULT copied = S_OK;
    if (pvargSrc->vt & VT_BYREF)
        ; // the target is borrowed, as in the source
    else if (pvargSrc->vt & VT_ARRAY)
        copied = SafeArrayCopy(pvargSrc->parray, &copy.parray);
    else if (pvargSrc->vt == VT_BSTR || pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH)
        copied = copyElement(pvargSrc->vt, &copy.llVal, &pvargSrc->llVal, sizeof(void *));
    // The destination was cleared above and stays VT_EMPTY when duplicating fails.
    if (FAILED(copied))
        return copied;
    *pvargDest = copy;
    return S_OK;
}

namespace ZPPlatform {

long comLiveObjects()
{
    return liveComObjects;
}

long comLiveAllocations()
{
    return liveAllocations;
}

} // namespace ZPPlatform
