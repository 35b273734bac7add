// The IUnknown part of our own small COM objects: a reference count, and
// QueryInterface answered from the list of interfaces the object implements.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

#include <tuple>

namespace platform::win32 {

// Here these names are the system's, not the bridge's namesakes in namespace platform.
using ::DISPID;
using ::HRESULT;
using ::IDispatch;
using ::LCID;
using ::ULONG;

// `Interfaces` are the COM interfaces the object implements; the first one is its
// IUnknown. Objects are made with `new` and end with their last Release.
template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
        } else if (!(Answer<Interfaces>(riid, ppv) || ...)) {
            *ppv = AlsoAnswers(riid);
        }
        if (*ppv == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_references); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // Further interface identifiers an object answers with one of its interfaces.
    virtual void* AlsoAnswers(REFIID) { return nullptr; }

private:
    template <typename Interface>
    bool Answer(REFIID riid, void** ppv) {
        if (riid != __uuidof(Interface)) return false;
        *ppv = static_cast<Interface*>(this);
        return true;
    }

    LONG m_references = 1;
};

}  // namespace platform::win32
