#pragma once
// Late-bound calls on a COM automation object, for platform objects whose
// interfaces MinGW ships no header for.
#include "common/Handles.h"

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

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
