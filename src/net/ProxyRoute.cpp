#include "net/ProxyRoute.h"

#include "common/Text.h"
#include "core/Url.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace {

std::mutex modeMutex;
ProxyMode currentMode;

struct KeptRoute {
    std::uint64_t madeAt = 0;  // GetTickCount64: a clock that never jumps
    SocketRoute route;
};
constexpr std::uint64_t kRouteLifeMs = 60 * 1000;
constexpr std::size_t kMostKeptRoutes = 16;
std::mutex routesMutex;
std::map<std::string, KeptRoute> keptRoutes;

void forgetRoutes() {
    std::lock_guard lock(routesMutex);
    keptRoutes.clear();
}

std::string narrowOf(const wchar_t* text) {
    if (!text || !*text) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The platform hands these strings to the caller, who frees them.
class GlobalText {
public:
    explicit GlobalText(wchar_t*& text) : text_(text) {}
    ~GlobalText() {
        if (text_) GlobalFree(text_);
    }
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;

private:
    wchar_t*& text_;
};

SystemProxySettings readSystemSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    SystemProxySettings settings;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    GlobalText script(config.lpszAutoConfigUrl), proxy(config.lpszProxy), bypass(config.lpszProxyBypass);
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigUrl = narrowOf(config.lpszAutoConfigUrl);
    settings.proxy = narrowOf(config.lpszProxy);
    settings.bypass = narrowOf(config.lpszProxyBypass);
    return settings;
}

// Detection and scripts can take seconds; the limits keep a broken network
// from holding a request longer than its own time-outs would.
bool resolveAutomatically(const std::string& url, const SystemProxySettings& settings, std::string& proxy,
                          std::string& bypass) {
    HINTERNET session = WinHttpOpen(L"Vandra", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    WinHttpSetTimeouts(session, 3000, 3000, 3000, 3000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    std::wstring script = wideFromAnsi(settings.autoConfigUrl);
    if (!settings.autoConfigUrl.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring wideUrl = wideFromAnsi(url);
    bool found = WinHttpGetProxyForUrl(session, wideUrl.c_str(), &options, &info) != FALSE;
    {
        GlobalText name(info.lpszProxy), list(info.lpszProxyBypass);
        if (found && info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
            proxy = narrowOf(info.lpszProxy);
            bypass = narrowOf(info.lpszProxyBypass);
        } else {
            found = found && info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY;
            proxy.clear();
        }
    }
    WinHttpCloseHandle(session);
    return found;
}

SystemProxyReader systemReader = readSystemSettings;
AutoProxyResolver autoResolver = resolveAutomatically;

ProxyRoute through(const std::string& proxyText) {
    ProxyRoute route;
    if (parseProxyAddress(httpProxyOf(proxyText), route.proxy)) route.direct = false;
    return route;
}

}  // namespace

void setProxyMode(const ProxyMode& mode) {
    {
        std::lock_guard lock(modeMutex);
        currentMode = mode;
    }
    forgetRoutes();
}

ProxyMode proxyMode() {
    std::lock_guard lock(modeMutex);
    return currentMode;
}

void setSystemProxySourcesForTests(SystemProxyReader reader, AutoProxyResolver resolver) {
    systemReader = reader ? reader : readSystemSettings;
    autoResolver = resolver ? resolver : resolveAutomatically;
    forgetRoutes();
}

ProxyRoute routeFor(const std::string& url, const ProxyMode& mode, const SystemProxySettings& system,
                    AutoProxyResolver resolver) {
    const std::string host = urlHost(url);
    if (mode.kind == ProxyMode::None || host.empty() || isLoopbackHost(host)) return {};
    if (mode.kind == ProxyMode::Given) return through(mode.proxy);
    if ((system.autoDetect || !system.autoConfigUrl.empty()) && resolver) {
        std::string proxy, bypass;
        if (resolver(url, system, proxy, bypass))
            return proxy.empty() || bypassesProxy(host, bypass) ? ProxyRoute{} : through(proxy);
        // A script or detection that gives nothing falls back to the fixed settings.
    }
    if (system.proxy.empty() || bypassesProxy(host, system.bypass)) return {};
    return through(system.proxy);
}

ProxyRoute proxyRouteFor(const std::string& url) {
    const ProxyMode mode = proxyMode();
    if (mode.kind != ProxyMode::System) return routeFor(url, mode, {}, nullptr);
    return routeFor(url, mode, systemReader(), autoResolver);
}

SocketRoute socketRouteFor(const std::string& host, int port) {
    const std::string origin = port == 80 ? host : host + ":" + std::to_string(port);
    const std::uint64_t now = GetTickCount64();
    {
        std::lock_guard lock(routesMutex);
        auto kept = keptRoutes.find(origin);
        if (kept != keptRoutes.end() && now - kept->second.madeAt < kRouteLifeMs) return kept->second.route;
    }
    // Resolved outside the lock: two connections may both ask, which costs
    // time but never a wrong route.
    const ProxyRoute route = proxyRouteFor("http://" + origin + "/");
    SocketRoute made{host, port, {}};
    if (!route.direct) made = {route.proxy.host, route.proxy.port, "http://" + origin};
    std::lock_guard lock(routesMutex);
    if (keptRoutes.size() >= kMostKeptRoutes) keptRoutes.clear();
    keptRoutes[origin] = {now, made};
    return made;
}
