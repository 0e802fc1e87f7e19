#include "ui/BrowserPane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kHome = "http://127.0.0.1:8123/1107/m_173800536591.html?from=vandra&version=2.41";
const std::string kLog = "http://127.0.0.1:8124/jx3/rovida/log.txt";

struct PageFixCase {
    const char* name;
    std::string loaded;
    PageFix expected;
};

TEST(BrowserPageFix, DecidedByExactAddress) {
    const PageFixCase cases[] = {
        {"home page", kHome, PageFix::HideHtmlOverflow},
        {"update log", kLog, PageFix::HideBodyOverflowX},
        {"home page, other query", "http://127.0.0.1:8123/1107/m_173800536591.html?from=vandra&version=2.40",
         PageFix::None},
        {"home page, trailing slash added", kHome + "/", PageFix::None},
        {"link inside the home page", "http://127.0.0.1:8123/1107/news.html", PageFix::None},
        {"log on another host", "http://127.0.0.1:8123/jx3/rovida/log.txt", PageFix::None},
        {"empty address", "", PageFix::None},
    };
    for (const PageFixCase& c : cases) EXPECT_EQ(pageFixFor(c.loaded, kHome, kLog), c.expected) << c.name;
}

TEST(BrowserPageFix, EmptyAddressNeverMatchesUnsetPages) {
    // Before setPages both pages are empty: a blank load must not be taken for either.
    EXPECT_EQ(pageFixFor("", "", ""), PageFix::None);
    EXPECT_EQ(pageFixFor("about:blank", "", ""), PageFix::None);
}

// A scriptable object standing in for the HTML document, its window, body and
// style: answers named properties with child objects, records every other
// call, and counts references so leaks show.
class FakeObject : public IDispatch {
public:
    struct Call {
        std::wstring name;
        WORD flags;
        std::vector<std::wstring> args;
        bool namedPut;
    };
    std::map<std::wstring, FakeObject*> children;
    std::vector<std::wstring> members;  // names that exist besides the children
    std::vector<Call> calls;
    ULONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        std::vector<std::wstring> all = members;
        for (const auto& [name, child] : children) all.push_back(name);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == names[0]) {
                *id = DISPID(i + 1);
                idNames_[*id] = all[i];
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        const std::wstring& name = idNames_[id];
        auto child = children.find(name);
        if (child != children.end() && (flags & DISPATCH_PROPERTYGET)) {
            if (!result) return E_INVALIDARG;
            result->vt = VT_DISPATCH;
            result->pdispVal = child->second;
            child->second->AddRef();
            return S_OK;
        }
        Call call{name, flags, {}, params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT};
        for (UINT i = params->cArgs; i-- > 0;)
            call.args.push_back(params->rgvarg[i].vt == VT_BSTR ? std::wstring(params->rgvarg[i].bstrVal) : L"?");
        calls.push_back(call);
        return S_OK;
    }

private:
    std::map<DISPID, std::wstring> idNames_;
};

// document.parentWindow.execScript and document.body.style.overflowX.
struct FakeDocument {
    FakeObject document, window, body, style;
    FakeDocument() {
        document.children[L"parentWindow"] = &window;
        document.children[L"body"] = &body;
        body.children[L"style"] = &style;
        window.members = {L"execScript"};
        style.members = {L"overflowX", L"overflow"};
    }
    bool referencesBalanced() const {
        return document.refs == 1 && window.refs == 1 && body.refs == 1 && style.refs == 1;
    }
};

TEST(BrowserPageFix, HomePageRunsTheStyleSheetScriptInTheWindow) {
    FakeDocument page;
    EXPECT_TRUE(applyPageFix(&page.document, PageFix::HideHtmlOverflow));
    ASSERT_EQ(page.window.calls.size(), 1u);
    const FakeObject::Call& call = page.window.calls[0];
    EXPECT_EQ(call.name, L"execScript");
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0], L"var jie = document.createStyleSheet();jie.addRule('html','overflow:hidden;');");
    EXPECT_TRUE(page.style.calls.empty());
    EXPECT_TRUE(page.referencesBalanced());
}

TEST(BrowserPageFix, UpdateLogHidesTheBodysHorizontalOverflow) {
    FakeDocument page;
    EXPECT_TRUE(applyPageFix(&page.document, PageFix::HideBodyOverflowX));
    ASSERT_EQ(page.style.calls.size(), 1u);
    const FakeObject::Call& call = page.style.calls[0];
    EXPECT_EQ(call.name, L"overflowX");
    EXPECT_EQ(call.flags, DISPATCH_PROPERTYPUT);
    EXPECT_TRUE(call.namedPut);
    EXPECT_EQ(call.args, std::vector<std::wstring>{L"hidden"});
    EXPECT_TRUE(page.window.calls.empty());
    EXPECT_TRUE(page.referencesBalanced());
}

TEST(BrowserPageFix, NothingHappensWithoutAFixOrADocument) {
    FakeDocument page;
    EXPECT_FALSE(applyPageFix(&page.document, PageFix::None));
    EXPECT_FALSE(applyPageFix(nullptr, PageFix::HideHtmlOverflow));
    EXPECT_FALSE(applyPageFix(nullptr, PageFix::HideBodyOverflowX));
    EXPECT_TRUE(page.window.calls.empty());
    EXPECT_TRUE(page.style.calls.empty());
    EXPECT_TRUE(page.referencesBalanced());
}

TEST(BrowserPageFix, ADocumentWithoutWindowOrBodyFailsCleanly) {
    // A document still being built (or not HTML) lacks these members.
    FakeDocument page;
    page.document.children.clear();
    EXPECT_FALSE(applyPageFix(&page.document, PageFix::HideHtmlOverflow));
    EXPECT_FALSE(applyPageFix(&page.document, PageFix::HideBodyOverflowX));
    EXPECT_TRUE(page.referencesBalanced());
}

constexpr int kPaneId = 1234;
constexpr RECT kPlace = {27, 130, 27 + 565, 130 + 325};

HWND makeParent() {
    return CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 620, 540, nullptr, nullptr, nullptr, nullptr);
}

RECT placeInParent(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void pump(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(BrowserPane, CreateLeavesAChildAtItsPlaceAndNavigateReturnsAtOnce) {
    HWND parent = makeParent();
    ASSERT_TRUE(parent);
    BrowserPane pane;
    EXPECT_FALSE(pane.navigate(kHome)) << "no control before create";

    auto start = std::chrono::steady_clock::now();
    bool made = pane.create(parent, kPaneId, 27, 130, 565, 325);
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(made, pane.created());

    HWND child = GetDlgItem(parent, kPaneId);
    ASSERT_TRUE(child);
    EXPECT_EQ(child, pane.window());
    EXPECT_TRUE(GetWindowLongPtrA(child, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE);
    RECT r = placeInParent(child);
    EXPECT_EQ(r.left, kPlace.left);
    EXPECT_EQ(r.top, kPlace.top);
    EXPECT_EQ(r.right, kPlace.right);
    EXPECT_EQ(r.bottom, kPlace.bottom);
    if (made) {
        // The control activated in place fills the pane with its own window.
        HWND inner = GetWindow(child, GW_CHILD);
        ASSERT_TRUE(inner);
        RECT area;
        GetWindowRect(inner, &area);
        EXPECT_EQ(area.right - area.left, 565);
        EXPECT_EQ(area.bottom - area.top, 325);
    }

    pane.setPages(kHome, kLog);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(pane.navigate(kHome), made);
    EXPECT_EQ(pane.navigate(kLog, "Content-Type: text/html"), made);
    EXPECT_LT(secondsSince(start), 5.0);
    pump(std::chrono::milliseconds(200));  // whatever the control posted must not hang or crash us

    pane.destroy();
    EXPECT_FALSE(pane.created());
    EXPECT_EQ(pane.window(), nullptr);
    EXPECT_EQ(GetDlgItem(parent, kPaneId), nullptr);
    EXPECT_FALSE(pane.navigate(kHome));
    pane.destroy();  // twice is harmless
    DestroyWindow(parent);
}

TEST(BrowserPane, WithoutAParentNothingIsMade) {
    BrowserPane pane;
    EXPECT_FALSE(pane.create(nullptr, kPaneId, 27, 130, 565, 325));
    EXPECT_FALSE(pane.created());
    EXPECT_EQ(pane.window(), nullptr);
}

TEST(BrowserPane, RecreatingReplacesTheFirstChild) {
    HWND parent = makeParent();
    ASSERT_TRUE(parent);
    BrowserPane pane;
    pane.create(parent, kPaneId, 0, 0, 100, 100);
    HWND first = pane.window();
    pane.create(parent, kPaneId, 27, 130, 565, 325);
    EXPECT_FALSE(IsWindow(first));
    ASSERT_TRUE(pane.window());
    RECT r = placeInParent(pane.window());
    EXPECT_EQ(r.left, kPlace.left);
    EXPECT_EQ(r.bottom, kPlace.bottom);
    pane.destroy();
    DestroyWindow(parent);
}

// Runs `body` on a fresh thread, whose COM state no other test touched.
template <class F>
void onFreshThread(F body) {
    std::thread worker(body);
    worker.join();
}

TEST(BrowserPane, DestroyGivesBackTheThreadsOleInitialisation) {
    onFreshThread([] {
        HWND parent = makeParent();
        ASSERT_TRUE(parent);
        {
            BrowserPane pane;
            pane.create(parent, kPaneId, 27, 130, 565, 325);
            pane.navigate(kHome);
            pane.destroy();
        }
        DestroyWindow(parent);
        // Still apartment-threaded here would mean an initialisation was left behind.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(hr, S_OK);
        if (SUCCEEDED(hr)) CoUninitialize();
    });
}

TEST(BrowserPane, AMultithreadedThreadGetsThePlainWindow) {
    onFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        HWND parent = makeParent();
        ASSERT_TRUE(parent);
        BrowserPane pane;
        EXPECT_FALSE(pane.create(parent, kPaneId, 27, 130, 565, 325));
        EXPECT_EQ(GetDlgItem(parent, kPaneId), pane.window());
        EXPECT_TRUE(pane.window());
        EXPECT_FALSE(pane.navigate(kHome));
        pane.destroy();
        EXPECT_EQ(GetDlgItem(parent, kPaneId), nullptr);
        DestroyWindow(parent);
        CoUninitialize();
    });
}

}  // namespace
