#ifndef ZPCORE_PLATFORM_COM_H
#define ZPCORE_PLATFORM_COM_H

// COM as the library's WMI client and value conversions use it: per-thread
// apartments, in-process class creation, interfaces with real reference
// counts, and the automation types BSTR, VARIANT and SAFEARRAY.
//
// Characters are wchar_t as everywhere in the platform layer. A BSTR points
// at its first character; the byte length sits in the four bytes before it
// and a zero character follows the last one, as on Windows.

#include "wintypes.h"

typedef LONG HRESULT;
typedef LONG SCODE;
typedef std::uint32_t ULONG;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef char CHAR;
typedef int INT;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
typedef OLECHAR *BSTR;
typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef double DATE;
typedef void *RPC_AUTH_IDENTITY_HANDLE;

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define S_OK static_cast<HRESULT>(0x00000000L)
#define S_FALSE static_cast<HRESULT>(0x00000001L)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001L)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L)
#define E_POINTER static_cast<HRESULT>(0x80004003L)
#define E_FAIL static_cast<HRESULT>(0x80004005L)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFL)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000EL)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057L)
// A Win32 error code as a failure HRESULT.
#define HRESULT_FROM_WIN32(x) \
    (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                  : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | 0x80070000u))
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106L)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0L)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154L)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110L)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005L)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008L)
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000BL)
#define DISP_E_ARRAYISLOCKED static_cast<HRESULT>(0x8002000DL)

typedef struct _GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

ZPPLATFORM_EXPORT bool operator==(const GUID &a, const GUID &b);
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))

extern ZPPLATFORM_EXPORT const IID IID_IUnknown;

class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
typedef IUnknown *LPUNKNOWN;

// Apartments.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// A thread takes one mode: a later call asking for the other one fails with
// RPC_E_CHANGED_MODE; asking for the same one again gives S_FALSE and must be
// balanced by a CoUninitialize like the first.
ZPPLATFORM_EXPORT HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
ZPPLATFORM_EXPORT void CoUninitialize();
// Fails with CO_E_NOTINITIALIZED on a thread without CoInitializeEx.
ZPPLATFORM_EXPORT HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                                       LPVOID *ppv);

#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFu
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHZ_DEFAULT 0xFFFFFFFFu
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_AUTHN_LEVEL_PKT_INTEGRITY 5
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_IMP_LEVEL_DELEGATE 4
#define EOAC_NONE 0

ZPPLATFORM_EXPORT HRESULT CoSetProxyBlanket(IUnknown *proxy, DWORD authnSvc, DWORD authzSvc,
                                        OLECHAR *serverPrincName, DWORD authnLevel, DWORD impLevel,
                                        RPC_AUTH_IDENTITY_HANDLE authInfo, DWORD capabilities);

// BSTR.
ZPPLATFORM_EXPORT BSTR SysAllocString(const OLECHAR *psz);
ZPPLATFORM_EXPORT BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui);
ZPPLATFORM_EXPORT void SysFreeString(BSTR bstrString);
ZPPLATFORM_EXPORT UINT SysStringLen(BSTR pbstr);
ZPPLATFORM_EXPORT UINT SysStringByteLen(BSTR bstr);

// VARIANT.
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF
};

#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

struct tagSAFEARRAY;
typedef struct tagSAFEARRAY SAFEARRAY;

typedef struct tagVARIANT VARIANT;
struct tagVARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        SAFEARRAY *parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE *pbVal;
        SHORT *piVal;
        LONG *plVal;
        LONGLONG *pllVal;
        FLOAT *pfltVal;
        DOUBLE *pdblVal;
        VARIANT_BOOL *pboolVal;
        DATE *pdate;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        SAFEARRAY **pparray;
        VARIANT *pvarVal;
        CHAR *pcVal;
        USHORT *puiVal;
        ULONG *pulVal;
        ULONGLONG *pullVal;
        INT *pintVal;
        UINT *puintVal;
        PVOID byref;
    };
};
typedef VARIANT VARIANTARG;
typedef VARIANT *LPVARIANT;

ZPPLATFORM_EXPORT void VariantInit(VARIANTARG *pvarg);
// Frees what the variant owns (a BSTR, an array, a reference) and leaves it VT_EMPTY.
ZPPLATFORM_EXPORT HRESULT VariantClear(VARIANTARG *pvarg);
// A deep copy: strings and arrays are copied, interfaces get a reference.
ZPPLATFORM_EXPORT HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);

// SAFEARRAY.
typedef struct tagSAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

struct tagSAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};

#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_VARIANT 0x0800

// One-dimensional arrays of VT_I1 .. VT_UINT, VT_BSTR, VT_VARIANT, VT_UNKNOWN.
ZPPLATFORM_EXPORT SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
ZPPLATFORM_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY *psa);
ZPPLATFORM_EXPORT UINT SafeArrayGetDim(SAFEARRAY *psa);
ZPPLATFORM_EXPORT HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt);
ZPPLATFORM_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound);
ZPPLATFORM_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound);
// Elements are copied in and out: a BSTR or VARIANT element is duplicated.
ZPPLATFORM_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);
ZPPLATFORM_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);
ZPPLATFORM_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
ZPPLATFORM_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
ZPPLATFORM_EXPORT HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut);

namespace ZPPlatform {
// For tests: COM objects alive in this process, and BSTRs and arrays not yet freed.
ZPPLATFORM_EXPORT long comLiveObjects();
ZPPLATFORM_EXPORT long comLiveAllocations();
} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_COM_H
