#ifndef ZPCORE_PLATFORM_WBEM_H
#define ZPCORE_PLATFORM_WBEM_H

// WMI of this machine: the locator, the namespace ROOT\CIMV2 with its
// services, query enumerators and class objects, and a WQL engine over
// providers that answer from /sys and /proc (the hardware classes and
// Win32_Process) or from the simulated machine (Win32_Environment, kept
// below the platform root and shared by every process using that root).
// The locator is created with CoCreateInstance(CLSID_WbemLocator, ...,
// IID_IWbemLocator, ...).

#include "com.h"

typedef LONG CIMTYPE;

enum CIMTYPE_ENUMERATION {
    CIM_ILLEGAL = 0xFFF,
    CIM_EMPTY = 0,
    CIM_SINT8 = 16,
    CIM_UINT8 = 17,
    CIM_SINT16 = 2,
    CIM_UINT16 = 18,
    CIM_SINT32 = 3,
    CIM_UINT32 = 19,
    CIM_SINT64 = 20,
    CIM_UINT64 = 21,
    CIM_REAL32 = 4,
    CIM_REAL64 = 5,
    CIM_BOOLEAN = 11,
    CIM_STRING = 8,
    CIM_DATETIME = 101,
    CIM_REFERENCE = 102,
    CIM_CHAR16 = 103,
    CIM_OBJECT = 13,
    CIM_FLAG_ARRAY = 0x2000
};

// Flags.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_ALWAYS 0
#define WBEM_FLAG_ONLY_IF_TRUE 0x1
#define WBEM_FLAG_ONLY_IF_FALSE 0x2
#define WBEM_FLAG_ONLY_IF_IDENTICAL 0x3
#define WBEM_FLAG_KEYS_ONLY 0x4
#define WBEM_FLAG_REFS_ONLY 0x8
#define WBEM_FLAG_LOCAL_ONLY 0x10
#define WBEM_FLAG_PROPAGATED_ONLY 0x20
#define WBEM_FLAG_SYSTEM_ONLY 0x30
#define WBEM_FLAG_NONSYSTEM_ONLY 0x40
#define WBEM_FLAG_CREATE_OR_UPDATE 0
#define WBEM_FLAG_UPDATE_ONLY 0x1
#define WBEM_FLAG_CREATE_ONLY 0x2
#define WBEM_INFINITE static_cast<LONG>(0xFFFFFFFF)
#define WBEM_NO_WAIT 0

// Status codes.
#define WBEM_S_NO_ERROR static_cast<HRESULT>(0x00000000L)
#define WBEM_S_FALSE static_cast<HRESULT>(0x00000001L)
#define WBEM_E_FAILED static_cast<HRESULT>(0x80041001L)
#define WBEM_E_NOT_FOUND static_cast<HRESULT>(0x80041002L)
#define WBEM_E_ACCESS_DENIED static_cast<HRESULT>(0x80041003L)
#define WBEM_E_PROVIDER_FAILURE static_cast<HRESULT>(0x80041004L)
#define WBEM_E_TYPE_MISMATCH static_cast<HRESULT>(0x80041005L)
#define WBEM_E_OUT_OF_MEMORY static_cast<HRESULT>(0x80041006L)
#define WBEM_E_INVALID_PARAMETER static_cast<HRESULT>(0x80041008L)
#define WBEM_E_NOT_SUPPORTED static_cast<HRESULT>(0x8004100CL)
#define WBEM_E_INVALID_NAMESPACE static_cast<HRESULT>(0x8004100EL)
#define WBEM_E_INVALID_CLASS static_cast<HRESULT>(0x80041010L)
#define WBEM_E_INVALID_OPERATION static_cast<HRESULT>(0x80041016L)
#define WBEM_E_INVALID_QUERY static_cast<HRESULT>(0x80041017L)
#define WBEM_E_INVALID_QUERY_TYPE static_cast<HRESULT>(0x80041018L)
#define WBEM_E_ALREADY_EXISTS static_cast<HRESULT>(0x80041019L)
#define WBEM_E_ILLEGAL_NULL static_cast<HRESULT>(0x80041028L)
#define WBEM_E_READ_ONLY static_cast<HRESULT>(0x80041023L)
#define WBEM_E_PROVIDER_NOT_CAPABLE static_cast<HRESULT>(0x80041024L)
#define WBEM_E_INVALID_METHOD static_cast<HRESULT>(0x8004102EL)
#define WBEM_E_INVALID_METHOD_PARAMETERS static_cast<HRESULT>(0x8004102FL)
#define WBEM_E_INVALID_OBJECT_PATH static_cast<HRESULT>(0x8004103AL)
#define WBEM_E_LOCAL_CREDENTIALS static_cast<HRESULT>(0x80041064L)
#define WBEM_E_QUOTA_VIOLATION static_cast<HRESULT>(0x8004106CL)

extern ZPPLATFORM_EXPORT const CLSID CLSID_WbemLocator;
extern ZPPLATFORM_EXPORT const IID IID_IWbemLocator;
extern ZPPLATFORM_EXPORT const IID IID_IWbemServices;
extern ZPPLATFORM_EXPORT const IID IID_IEnumWbemClassObject;
extern ZPPLATFORM_EXPORT const IID IID_IWbemClassObject;
extern ZPPLATFORM_EXPORT const IID IID_IWbemCallResult;

// Contexts are not used here; the parameter is kept for the Windows signatures.
class IWbemContext;

class IWbemClassObject : public IUnknown
{
public:
    // Names compare without case. The value comes as WMI types it (64-bit
    // integers as VT_BSTR, 16- and 32-bit unsigned ones as VT_I4, a missing
    // value as VT_NULL); pType receives the property's CIMTYPE.
    virtual HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT *pVal, CIMTYPE *pType, LONG *plFlavor) = 0;
    virtual HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT *pVal, CIMTYPE Type) = 0;
    // A one-dimensional array of BSTRs: the system properties first, in
    // WMI's order, then the class's properties.
    virtual HRESULT GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT *pQualifierVal, SAFEARRAY **pNames) = 0;
    // A method without input parameters gives no input signature.
    virtual HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject **ppInSignature,
                              IWbemClassObject **ppOutSignature) = 0;
    virtual HRESULT SpawnInstance(LONG lFlags, IWbemClassObject **ppNewInstance) = 0;
};

class IWbemCallResult : public IUnknown
{
public:
    virtual HRESULT GetCallStatus(LONG lTimeout, LONG *plStatus) = 0;
};

class IEnumWbemClassObject : public IUnknown
{
public:
    // WBEM_S_FALSE when fewer than uCount objects were left.
    virtual HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject **apObjects, ULONG *puReturned) = 0;
};

class IWbemServices : public IUnknown
{
public:
    // A class by its name, or an instance by its path ("Class.Key=value,...").
    virtual HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext *pCtx,
                              IWbemClassObject **ppObject, IWbemCallResult **ppCallResult) = 0;
    virtual HRESULT PutInstance(IWbemClassObject *pInst, LONG lFlags, IWbemContext *pCtx,
                                IWbemCallResult **ppCallResult) = 0;
    virtual HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext *pCtx,
                              IEnumWbemClassObject **ppEnum) = 0;
    virtual HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext *pCtx,
                               IWbemClassObject *pInParams, IWbemClassObject **ppOutParams,
                               IWbemCallResult **ppCallResult) = 0;
};

class IWbemLocator : public IUnknown
{
public:
    virtual HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                  const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority,
                                  IWbemContext *pCtx, IWbemServices **ppNamespace) = 0;
};

#endif // ZPCORE_PLATFORM_WBEM_H
