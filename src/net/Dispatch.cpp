#include "net/Dispatch.h"

#include <algorithm>

bool DispatchObject::create(const wchar_t* progId) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(object_.put())));
}

HRESULT DispatchObject::invoke(const wchar_t* name, WORD flags, std::vector<VARIANT>& args, VARIANT* result) {
    if (!object_) return E_POINTER;
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // IDispatch takes its arguments last to first.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

HRESULT DispatchObject::call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result) {
    return invoke(name, DISPATCH_METHOD, args, result);
}

HRESULT DispatchObject::get(const wchar_t* name, VARIANT* result) {
    std::vector<VARIANT> none;
    return invoke(name, DISPATCH_PROPERTYGET, none, result);
}

VARIANT BString::arg() const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = s_;
    return v;
}

VARIANT longArg(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT boolArg(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
