#include "net/HttpRequest.h"

bool HttpRequest::create() { return object_.create(L"WinHttp.WinHttpRequest.5.1"); }

void HttpRequest::setTimeouts(long resolveMs, long connectMs, long sendMs, long receiveMs) {
    object_.call(L"SetTimeouts", {longArg(resolveMs), longArg(connectMs), longArg(sendMs), longArg(receiveMs)});
}

bool HttpRequest::open(const std::string& method, const std::string& url) {
    sent_ = false;
    BString m(wideFromAnsi(method)), u(wideFromAnsi(url));
    return SUCCEEDED(object_.call(L"Open", {m.arg(), u.arg(), boolArg(false)}));
}

void HttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    BString n(wideFromAnsi(name)), v(wideFromAnsi(value));
    object_.call(L"SetRequestHeader", {n.arg(), v.arg()});
}

bool HttpRequest::send(const Bytes& body) {
    Variant arg;
    if (!body.empty()) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(body.size()));
        if (!array) return false;
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        memcpy(data, body.data(), body.size());
        SafeArrayUnaccessData(array);
        arg.value.vt = VT_ARRAY | VT_UI1;
        arg.value.parray = array;
    }
    sent_ = SUCCEEDED(object_.call(L"Send", {arg.value}));
    return sent_;
}

long HttpRequest::status() {
    if (!sent_) return 0;
    Variant v;
    if (FAILED(object_.get(L"Status", &v.value)) || FAILED(VariantChangeType(&v.value, &v.value, 0, VT_I4)))
        return 0;
    return v.value.lVal;
}

std::string HttpRequest::statusText() {
    if (!sent_) return {};
    Variant v;
    if (FAILED(object_.get(L"StatusText", &v.value)) || v.value.vt != VT_BSTR) return {};
    return ansiFromWide(std::wstring_view(v.value.bstrVal, SysStringLen(v.value.bstrVal)));
}

Bytes HttpRequest::responseBody() {
    if (!sent_) return {};
    Variant v;
    if (FAILED(object_.get(L"ResponseBody", &v.value)) || v.value.vt != (VT_ARRAY | VT_UI1)) return {};
    SAFEARRAY* array = v.value.parray;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    Bytes body;
    if (high < low) return body;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return body;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    body.assign(bytes, bytes + (high - low + 1));
    SafeArrayUnaccessData(array);
    return body;
}

std::string HttpRequest::responseText() {
    if (!sent_) return {};
    Variant v;
    if (FAILED(object_.get(L"ResponseText", &v.value)) || v.value.vt != VT_BSTR) return {};
    return ansiFromWide(std::wstring_view(v.value.bstrVal, SysStringLen(v.value.bstrVal)));
}
