// The way to the servers through a proxy: the route each address takes, and
// the platform's transports through a proxy of the test's own. Every server is
// named "peer.test", which no resolver knows: a request that went direct fails.
#include "net/HttpRequest.h"
#include "net/HttpTransport.h"
#include "common/FileIo.h"
#include "net/FetchPool.h"
#include "net/InetSession.h"
#include "net/NetworkStartup.h"
#include "net/ProxyRoute.h"
#include "net/SocketHttpDownloader.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

SystemProxySettings fixedProxy;
SystemProxySettings readFixedProxy() { return fixedProxy; }

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

bool noAutomaticProxy(const std::string&, const SystemProxySettings&, std::string&, std::string&) { return false; }

std::string automaticProxy;
bool resolvedAutomatically(const std::string&, const SystemProxySettings&, std::string& proxy, std::string& bypass) {
    proxy = automaticProxy;
    bypass.clear();
    return true;
}

TEST(ProxyRoute, TheRouteOfAnAddress) {
    const ProxyMode system, none{ProxyMode::None, {}}, given{ProxyMode::Given, "cache.school.cn:3128"};
    SystemProxySettings fixed{false, "", "http=office:8080;https=office:8443", "<local>;*.intranet"};
    SystemProxySettings script{false, "http://wpad/proxy.pac", "", ""};
    struct Case {
        const char* name;
        const char* url;
        const ProxyMode& mode;
        const SystemProxySettings& settings;
        AutoProxyResolver resolver;
        const char* proxy;  // empty: direct
    } cases[] = {
        {"noSystemProxy", "http://peer.test/a", system, SystemProxySettings{}, noAutomaticProxy, ""},
        {"systemFixed", "http://peer.test/a", system, fixed, noAutomaticProxy, "office:8080"},
        {"bypassedByPattern", "http://files.intranet/a", system, fixed, noAutomaticProxy, ""},
        {"bypassedLocal", "http://fileserver/a", system, fixed, noAutomaticProxy, ""},
        {"loopbackDirect", "http://127.0.0.5:8080/a", system, fixed, noAutomaticProxy, ""},
        {"localhostDirect", "http://localhost/a", given, fixed, noAutomaticProxy, ""},
        {"settingNone", "http://peer.test/a", none, fixed, noAutomaticProxy, ""},
        {"settingGiven", "http://peer.test/a", given, SystemProxySettings{}, noAutomaticProxy, "cache.school.cn:3128"},
        {"scriptNamesOne", "http://peer.test/a", system, script, resolvedAutomatically, "pac:3128"},
        {"scriptFailsFixedHolds", "http://peer.test/a", system,
         SystemProxySettings{true, "", "office:8080", ""}, noAutomaticProxy, "office:8080"},
    };
    automaticProxy = "pac:3128; backup:3128";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyRoute route = routeFor(c.url, c.mode, c.settings, c.resolver);
        EXPECT_EQ(route.direct, std::string(c.proxy).empty());
        if (!route.direct) EXPECT_EQ(route.proxy.host + ":" + std::to_string(route.proxy.port), c.proxy);
    }
}

// A proxy of the test's own: it answers what it is asked in absolute form.
class ThroughAProxy : public testing::Test {
protected:
    void SetUp() override {
        proxy = std::make_unique<LoopbackServer>([](const LoopbackServer::Request& r) {
            const bool absolute = r.head.find(" http://peer.test") != std::string::npos;
            return LoopbackServer::answer(absolute ? 200 : 502, absolute ? "through the proxy" : "not for me");
        });
        fixedProxy = {false, "", proxy->address() + ":" + std::to_string(proxy->port()), "<local>"};
        setSystemProxySourcesForTests(readFixedProxy, noAutomaticProxy);
        setProxyMode({});
    }
    void TearDown() override {
        setSystemProxySourcesForTests(nullptr, nullptr);
        setProxyMode({});
    }
    std::string firstRequestLine() const {
        auto requests = proxy->requests();
        return requests.empty() ? std::string() : requests[0].head.substr(0, requests[0].head.find("\r\n"));
    }
    std::unique_ptr<LoopbackServer> proxy;
};

// Wine keeps the proxy that the platform's request object is given as a
// request option only as a note (its request_set_option leaves
// WINHTTP_OPTION_PROXY unimplemented), so there the object goes direct: its
// part is shown on Windows only.
bool platformAppliesARequestsProxy() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
}

TEST_F(ThroughAProxy, ThePlatformsRequestObjectAsksTheProxyInAbsoluteForm) {
    if (!platformAppliesARequestsProxy()) GTEST_SKIP() << "this platform ignores a request's proxy";
    HRESULT com = CoInitialize(nullptr);
    {
        HttpRequest request;
        ASSERT_TRUE(request.create());
        request.setTimeouts(3000, 3000, 3000, 3000);
        ASSERT_TRUE(request.open("GET", "http://peer.test/list.xml"));
        ASSERT_TRUE(request.send());
        EXPECT_EQ(request.status(), 200);
        EXPECT_EQ(textOf(request.responseBody()), "through the proxy");
    }
    if (SUCCEEDED(com)) CoUninitialize();
    EXPECT_EQ(firstRequestLine(), "GET http://peer.test/list.xml HTTP/1.1");
}

TEST_F(ThroughAProxy, TheInternetTransportsAskTheProxyInAbsoluteForm) {
    proxy = std::make_unique<LoopbackServer>([](const LoopbackServer::Request& r) {
        return LoopbackServer::answer(r.head.rfind("GET http://peer.test", 0) == 0 ? 200 : 502, "through");
    });
    fixedProxy.proxy = proxy->address() + ":" + std::to_string(proxy->port());
    EXPECT_EQ(httpRequestText("http://peer.test/price.txt"), "through");
    // Absolute form; WinInet may write the default port out.
    const std::string line = firstRequestLine();
    EXPECT_TRUE(line == "GET http://peer.test/price.txt HTTP/1.1" || line == "GET http://peer.test:80/price.txt HTTP/1.1")
        << line;

    InetSession session;
    std::string cookies;
    EXPECT_GE(session.open("http://peer.test/cfg/a.dat", cookies), 0);
    EXPECT_EQ(session.status(), 200u);
    EXPECT_EQ(proxy->requests().size(), 2u);
    const std::string head = proxy->requests().back().head;
    EXPECT_TRUE(head.rfind("GET http://peer.test/cfg/a.dat HTTP/1.1\r\n", 0) == 0 ||
                head.rfind("GET http://peer.test:80/cfg/a.dat HTTP/1.1\r\n", 0) == 0)
        << head;
}

// The one-click update's own client: every connection goes to the proxy and
// every request, pipelined or not, names the whole address; the Host line
// stays the server's.
TEST_F(ThroughAProxy, TheDownloadSocketsAskTheProxyInAbsoluteForm) {
    proxy = std::make_unique<LoopbackServer>([](const LoopbackServer::Request& r) {
        const std::string line = r.head.substr(0, r.head.find("\r\n"));
        const bool absolute = line.rfind("GET http://peer.test/", 0) == 0;
        return LoopbackServer::answer(absolute ? 200 : 502, absolute ? line : "not for me");
    });
    fixedProxy.proxy = proxy->address() + ":" + std::to_string(proxy->port());
    NetworkStartup sockets;
    ASSERT_EQ(sockets.start(), 0);
    TempFolder folder;
    SocketHttpDownloader one;
    ASSERT_TRUE(one.socket().create() && one.connect("peer.test", 80));
    ASSERT_TRUE(one.download("http://peer.test/Plugin/a.lua", folder.path() + "a.lua"));
    EXPECT_EQ(fileText(folder.path() + "a.lua"), "GET http://peer.test/Plugin/a.lua HTTP/1.1");
    EXPECT_NE(proxy->requests()[0].head.find("\r\nHost: peer.test\r\n"), std::string::npos);

    struct Quiet : FetchReporter {
        void fileStarting(std::size_t) override {}
        void fileDone(std::size_t, FetchOutcome) override {}
    } quiet;
    FetchJob job;
    job.host = "peer.test";
    job.connections = 3;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i) + ".lua";
        job.items.push_back({"http://peer.test/P/" + name, folder.path() + name, {}});
    }
    EXPECT_EQ(fetchFiles(job, quiet).failed, 0);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i) + ".lua";
        EXPECT_EQ(fileText(folder.path() + name), "GET http://peer.test/P/" + name + " HTTP/1.1");
    }
    // A server on another port is named with it.
    SocketHttpDownloader other;
    ASSERT_TRUE(other.socket().create() && other.connect("peer.test", 8080));
    EXPECT_FALSE(other.download("http://peer.test:8080/b.lua", folder.path() + "b.lua"));
    const std::string last = proxy->requests().back().head;
    EXPECT_EQ(last.substr(0, last.find("\r\n")), "GET http://peer.test:8080/b.lua HTTP/1.1");
}

TEST_F(ThroughAProxy, LoopbackAndTheSettingNoneGoDirect) {
    LoopbackServer origin([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "direct"); });
    EXPECT_EQ(httpRequestText(origin.url("/a")), "direct");
    setProxyMode({ProxyMode::None, {}});
    EXPECT_EQ(httpRequestText("http://peer.test/a"), "");  // no resolver knows the name
    EXPECT_TRUE(proxy->requests().empty());
    EXPECT_EQ(origin.requests().size(), 1u);
}

// One value of the prefix's own Internet settings, put back as it was.
class SavedValue {
public:
    SavedValue(const char* key, const char* name) : key_(key), name_(name) {
        HKEY handle;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key_, 0, KEY_QUERY_VALUE, &handle) != 0) return;
        DWORD size = 0;
        if (RegQueryValueExA(handle, name_, nullptr, &type_, nullptr, &size) == 0) {
            old_.resize(size);
            had_ = RegQueryValueExA(handle, name_, nullptr, &type_, old_.data(), &size) == 0;
        }
        RegCloseKey(handle);
    }
    ~SavedValue() {
        HKEY handle;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != 0)
            return;
        if (had_) RegSetValueExA(handle, name_, 0, type_, old_.data(), DWORD(old_.size()));
        else RegDeleteValueA(handle, name_);
        RegCloseKey(handle);
    }
    void set(DWORD type, const Bytes& value) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr), 0);
        RegSetValueExA(handle, name_, 0, type, value.data(), DWORD(value.size()));
        RegCloseKey(handle);
    }

private:
    const char* key_;
    const char* name_;
    DWORD type_ = 0;
    Bytes old_;
    bool had_ = false;
};

void appendNumber(Bytes& out, DWORD value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void appendText(Bytes& out, const std::string& text) {
    appendNumber(out, DWORD(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The system's settings as the Internet Options dialog keeps them, read the
// way the program reads them: a fixed proxy and a bypass list.
TEST_F(ThroughAProxy, TheSystemsSettingsAreReadFromTheUsersInternetOptions) {
    setSystemProxySourcesForTests(nullptr, nullptr);
    const char* kSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    const char* kConnections = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    SavedValue enable(kSettings, "ProxyEnable"), server(kSettings, "ProxyServer"), bypass(kSettings, "ProxyOverride"),
        connection(kConnections, "DefaultConnectionSettings");
    const std::string proxyText = proxy->address() + ":" + std::to_string(proxy->port());
    Bytes one;
    appendNumber(one, 1);
    enable.set(REG_DWORD, one);
    server.set(REG_SZ, bytesOf(proxyText + std::string(1, '\0')));
    bypass.set(REG_SZ, bytesOf(std::string("*.intranet;<local>") + std::string(1, '\0')));
    Bytes binary;
    appendNumber(binary, 0x46);
    appendNumber(binary, 1);
    appendNumber(binary, 3);  // direct, and through the proxy
    appendText(binary, proxyText);
    appendText(binary, "*.intranet;<local>");
    appendText(binary, "");
    binary.resize(binary.size() + 32, 0);
    connection.set(REG_BINARY, binary);

    ProxyRoute route = proxyRouteFor("http://peer.test/list.xml");
    ASSERT_FALSE(route.direct);
    EXPECT_EQ(route.proxy.host + ":" + std::to_string(route.proxy.port), proxyText);
    EXPECT_TRUE(proxyRouteFor("http://files.intranet/a").direct);
    EXPECT_TRUE(proxyRouteFor("http://127.0.0.9/a").direct);
    EXPECT_EQ(httpRequestText("http://peer.test/a"), "through the proxy");
}

}  // namespace
