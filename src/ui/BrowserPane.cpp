#include "ui/BrowserPane.h"

#include "common/Text.h"
#include "net/Dispatch.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <ole2.h>

namespace {

// Defined here so the program does not depend on which of them libuuid carries.
constexpr CLSID kClsidWebBrowser = {0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
constexpr IID kIidWebBrowser2 = {0xd30c1661, 0xcdaf, 0x11d0, {0x8a, 0x3e, 0x00, 0xc0, 0x4f, 0xc9, 0xe2, 0x6e}};
constexpr IID kIidWebBrowserEvents2 = {0x34a715a0, 0x6587, 0x11d0, {0x92, 0x4a, 0x00, 0x20, 0xaf, 0xc7, 0xac, 0x4d}};

constexpr wchar_t kHideHtmlOverflowScript[] = L"var jie = document.createStyleSheet();jie.addRule('html','overflow:hidden;');";

// Invokes `name` on `object`; `args` last to first, as IDispatch takes them.
HRESULT invokeByName(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, nullptr, count, 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

// Reads an object-valued property; `out` receives the reference the result held.
bool getObject(IDispatch* object, const wchar_t* name, ComPtr<IDispatch>& out) {
    Variant v;
    if (FAILED(invokeByName(object, name, DISPATCH_PROPERTYGET, nullptr, 0, &v.value))) return false;
    if (v.value.vt != VT_DISPATCH || !v.value.pdispVal) return false;
    *out.put() = v.value.pdispVal;
    v.value.vt = VT_EMPTY;  // the reference moved to `out`
    return true;
}

bool runScript(IDispatch* document, const wchar_t* script) {
    ComPtr<IDispatch> window;
    if (!getObject(document, L"parentWindow", window)) return false;
    BString code{std::wstring(script)};
    VARIANT arg = code.arg();
    Variant result;
    return SUCCEEDED(invokeByName(window.get(), L"execScript", DISPATCH_METHOD, &arg, 1, &result.value));
}

bool setBodyStyle(IDispatch* document, const wchar_t* property, const wchar_t* value) {
    ComPtr<IDispatch> body, style;
    if (!getObject(document, L"body", body) || !getObject(body.get(), L"style", style)) return false;
    BString text{std::wstring(value)};
    VARIANT arg = text.arg();
    return SUCCEEDED(invokeByName(style.get(), property, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
}

}  // namespace

PageFix pageFixFor(const std::string& loadedUrl, const std::string& homeUrl, const std::string& logUrl) {
    if (loadedUrl.empty()) return PageFix::None;
    if (loadedUrl == homeUrl) return PageFix::HideHtmlOverflow;
    if (loadedUrl == logUrl) return PageFix::HideBodyOverflowX;
    return PageFix::None;
}

bool applyPageFix(IDispatch* document, PageFix fix) {
    if (!document) return false;
    switch (fix) {
    case PageFix::HideHtmlOverflow: return runScript(document, kHideHtmlOverflowScript);
    case PageFix::HideBodyOverflowX: return setBodyStyle(document, L"overflowX", L"hidden");
    case PageFix::None: break;
    }
    return false;
}

// The container side of the control: client site, in-place site and frame in
// one object (the control asks for each of them), and the event sink for
// DWebBrowserEvents2. Reference counted; the pane holds one reference.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
    BrowserSite(BrowserPane* pane, HWND host) : pane_(pane), host_(host) {}

    // Set while the control is attached; the pane clears them in releaseControl.
    ComPtr<IOleObject> object;
    ComPtr<IWebBrowser2> browser;
    ComPtr<IConnectionPoint> events;
    DWORD cookie = 0;

    // After this, late calls from the control reach no pane.
    void detach() { pane_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch || iid == kIidWebBrowserEvents2) *out = static_cast<IDispatch*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and the frame)
    STDMETHODIMP GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = host_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !document || !position || !clip || !info) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        GetClientRect(host_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = host_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow: no tool space to give.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }

    // IOleInPlaceFrame: no menus, status bar or accelerators of our own.
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: only the events' Invoke is used.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // DocumentComplete(pDisp, URL): arguments arrive last to first.
        if (id != DISPID_DOCUMENTCOMPLETE || !pane_ || !params || params->cArgs < 2) return S_OK;
        const VARIANT* url = &params->rgvarg[0];
        if (url->vt == (VT_BYREF | VT_VARIANT) && url->pvarVal) url = url->pvarVal;
        if (url->vt != VT_BSTR || !url->bstrVal) return S_OK;
        pane_->onDocumentComplete(ansiFromWide(std::wstring_view(url->bstrVal, SysStringLen(url->bstrVal))));
        return S_OK;
    }

private:
    ~BrowserSite() = default;
    ULONG refs_ = 1;
    BrowserPane* pane_;
    HWND host_;
};

bool BrowserPane::create(HWND parent, int id, int x, int y, int w, int h) {
    return createHost(parent, id, x, y, w, h) && createControl();
}

bool BrowserPane::createHost(HWND parent, int id, int x, int y, int w, int h) {
    destroy();
    // A white area stands in for the page until (or when never) a document shows.
    host_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_WHITERECT, x, y, w, h, parent,
                            HMENU(INT_PTR(id)), nullptr, nullptr);
    return host_ != nullptr;
}

bool BrowserPane::createControl() {
    if (!host_ || controlTried_) return false;
    controlTried_ = true;
    RECT place;
    GetClientRect(host_, &place);
    int w = place.right, h = place.bottom;
    // In-place activation needs OLE on this thread; an MTA thread cannot host the control.
    if (FAILED(OleInitialize(nullptr))) return false;
    oleInitialised_ = true;

    site_ = new BrowserSite(this, host_);
    bool ok = SUCCEEDED(CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                         reinterpret_cast<void**>(site_->object.put())));
    ok = ok && SUCCEEDED(site_->object->SetClientSite(site_));
    RECT area{0, 0, w, h};
    ok = ok && SUCCEEDED(site_->object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, host_, &area));
    ok = ok && SUCCEEDED(site_->object->QueryInterface(kIidWebBrowser2, reinterpret_cast<void**>(site_->browser.put())));
    if (ok) {
        // Script errors of the pages must not open dialogs over the program.
        site_->browser->put_Silent(VARIANT_TRUE);
        ComPtr<IConnectionPointContainer> points;
        ok = SUCCEEDED(site_->browser->QueryInterface(IID_IConnectionPointContainer,
                                                      reinterpret_cast<void**>(points.put()))) &&
             SUCCEEDED(points->FindConnectionPoint(kIidWebBrowserEvents2, site_->events.put())) &&
             SUCCEEDED(site_->events->Advise(static_cast<IDispatch*>(site_), &site_->cookie));
        if (!ok) site_->events.reset();
    }
    if (!ok) releaseControl();
    return ok;
}

bool BrowserPane::navigate(const std::string& url, const std::string& extraHeaders) {
    if (!site_ || !site_->browser) return false;
    BString address{wideFromAnsi(url)};
    VARIANT empty;
    VariantInit(&empty);
    VARIANT flags = empty, frame = empty, postData = empty, headers = empty;
    std::string headerText = extraHeaders;
    // The control expects every header line to end with CR LF.
    if (!headerText.empty() && !headerText.ends_with("\r\n")) headerText += "\r\n";
    BString headerString{wideFromAnsi(headerText)};
    if (!headerText.empty()) headers = headerString.arg();
    VARIANT addressArg = address.arg();
    return SUCCEEDED(site_->browser->Navigate(addressArg.bstrVal, &flags, &frame, &postData, &headers));
}

void BrowserPane::fitToWindow() {
    if (!site_ || !site_->object) return;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(site_->object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.put()))) ||
        !inPlace)
        return;
    RECT area;
    GetClientRect(host_, &area);
    inPlace->SetObjectRects(&area, &area);
}

void BrowserPane::setPages(const std::string& homeUrl, const std::string& logUrl) {
    homeUrl_ = homeUrl;
    logUrl_ = logUrl;
}

void BrowserPane::onDocumentComplete(const std::string& url) {
    PageFix fix = pageFixFor(url, homeUrl_, logUrl_);
    if (fix == PageFix::None || !site_ || !site_->browser) return;
    // The event means the document exists; when it does not, there is nothing to fix.
    ComPtr<IDispatch> document;
    if (FAILED(site_->browser->get_Document(document.put())) || !document) return;
    applyPageFix(document.get(), fix);
}

void BrowserPane::releaseControl() {
    if (!site_) return;
    if (site_->events) {
        site_->events->Unadvise(site_->cookie);
        site_->events.reset();
    }
    site_->browser.reset();
    if (site_->object) {
        site_->object->Close(OLECLOSE_NOSAVE);
        site_->object->SetClientSite(nullptr);
        site_->object.reset();
    }
    site_->detach();
    site_->Release();
    site_ = nullptr;
}

void BrowserPane::destroy() {
    releaseControl();
    if (host_) {
        if (IsWindow(host_)) DestroyWindow(host_);
        host_ = nullptr;
    }
    controlTried_ = false;
    // Last: the control and its windows are gone, so OLE can go too.
    if (oleInitialised_) {
        OleUninitialize();
        oleInitialised_ = false;
    }
}
