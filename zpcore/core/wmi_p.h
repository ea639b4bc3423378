#ifndef ZPCORE_WMI_P_H
#define ZPCORE_WMI_P_H

// Owners of the COM values the WMI client passes around, so that every way
// out of a call frees what it obtained.

#include <zpcore/platform/com.h>

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <string>

namespace ZPCore {
namespace WmiPrivate {

template <class Interface>
class ComRef
{
public:
    ComRef() = default;
    ~ComRef()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    Interface *get() const { return m_pointer; }
    Interface *operator->() const { return m_pointer; }
    Interface **out() { return &m_pointer; }
    // Hands the reference over to the caller.
    Interface *take()
    {
        Interface *pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

private:
    Interface *m_pointer = nullptr;
};

class Bstr
{
public:
    explicit Bstr(const QString &text)
    {
        const std::wstring wide = text.toStdWString();
        m_text = SysAllocStringLen(wide.data(), UINT(wide.size()));
    }
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;

    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Texts WMI takes as 8-bit text in the system's code page.
inline QString throughCodePage(const QString &text)
{
    return QString::fromLocal8Bit(text.toLocal8Bit());
}

class Variant
{
public:
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;

    VARIANT value;
};

// Puts a value converted as it is (a value without a COM form goes as
// VT_EMPTY); false with the status when the object refuses it. A name the
// object does not have is passed over.
bool putValue(IWbemClassObject *object, const QString &name, const QVariant &value, HRESULT &status);

} // namespace WmiPrivate
} // namespace ZPCore

#endif // ZPCORE_WMI_P_H
