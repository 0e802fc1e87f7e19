#pragma once
// Late-bound calls on a COM automation object, for platform objects whose
// interfaces MinGW ships no header for.
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return p_; }
    T** put() { reset(); return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Owns a VARIANT and clears it.
struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

class DispatchObject {
public:
    // Creates the object from its programmatic identifier; false when it cannot be made.
    bool create(const wchar_t* progId);
    bool valid() const { return bool(object_); }
    // Arguments in natural order. The result is optional.
    HRESULT call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr);
    HRESULT get(const wchar_t* name, VARIANT* result);

private:
    HRESULT invoke(const wchar_t* name, WORD flags, std::vector<VARIANT>& args, VARIANT* result);
    ComPtr<IDispatch> object_;
};

// A BSTR argument that frees itself.
class BString {
public:
    explicit BString(const std::wstring& text) : s_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
    ~BString() { SysFreeString(s_); }
    BString(const BString&) = delete;
    BString& operator=(const BString&) = delete;
    VARIANT arg() const;

private:
    BSTR s_;
};

VARIANT longArg(long value);
VARIANT boolArg(bool value);
