#include "net/HttpRequest.h"

#include "net/ProxyRoute.h"

namespace {
// Some implementations count a terminating zero in the BSTR's length.
std::string textOfBstr(BSTR text) {
    std::wstring_view view(text, SysStringLen(text));
    while (!view.empty() && view.back() == L'\0') view.remove_suffix(1);
    return ansiFromWide(view);
}
}  // namespace

bool HttpRequest::create() { return object_.create(L"WinHttp.WinHttpRequest.5.1"); }

void HttpRequest::setTimeouts(long resolveMs, long connectMs, long sendMs, long receiveMs) {
    object_.call(L"SetTimeouts", {longArg(resolveMs), longArg(connectMs), longArg(sendMs), longArg(receiveMs)});
    // Some implementations do not end a silent exchange at the receive limit;
    // the whole exchange is bounded by the sum of the limits instead.
    totalLimitMs_ = resolveMs + connectMs + sendMs + receiveMs;
}

bool HttpRequest::open(const std::string& method, const std::string& url) {
    sent_ = false;
    BString m(wideFromAnsi(method)), u(wideFromAnsi(url));
    // Opened asynchronously so that send() can bound its wait; send() still
    // returns only when the exchange is over.
    if (FAILED(object_.call(L"Open", {m.arg(), u.arg(), boolArg(true)}))) return false;
    // The object goes direct unless told: the route is the user's or the
    // system's proxy for this address (1 direct, 2 through the named proxy).
    // After Open, which starts the request afresh.
    const ProxyRoute route = proxyRouteFor(url);
    if (route.direct) {
        object_.call(L"SetProxy", {longArg(1)});
    } else {
        BString proxy(wideFromAnsi(route.proxy.host + ":" + std::to_string(route.proxy.port))), bypass(L"<local>");
        object_.call(L"SetProxy", {longArg(2), proxy.arg(), bypass.arg()});
    }
    return true;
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
    if (FAILED(object_.call(L"Send", {arg.value}))) return false;
    Variant done;
    // Whole seconds as a 4-byte integer: some implementations read no other type.
    long seconds = (totalLimitMs_ + 999) / 1000;
    if (FAILED(object_.call(L"WaitForResponse", {longArg(seconds)}, &done.value)) || done.value.vt != VT_BOOL ||
        done.value.boolVal != VARIANT_TRUE) {
        object_.call(L"Abort", {});
        return false;
    }
    // A refused or broken exchange completes too, but without a status.
    sent_ = true;
    if (status() == 0) sent_ = false;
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
    return textOfBstr(v.value.bstrVal);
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

std::string HttpRequest::responseHeader(const std::string& name) {
    if (!sent_) return {};
    BString n(wideFromAnsi(name));
    Variant v;
    if (FAILED(object_.call(L"GetResponseHeader", {n.arg()}, &v.value)) || v.value.vt != VT_BSTR) return {};
    return textOfBstr(v.value.bstrVal);
}

std::string HttpRequest::responseText() {
    if (!sent_) return {};
    Variant v;
    if (FAILED(object_.get(L"ResponseText", &v.value)) || v.value.vt != VT_BSTR) return {};
    return textOfBstr(v.value.bstrVal);
}
