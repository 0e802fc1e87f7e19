#include "core/ProxyRules.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyRules, TheSettingSystemNoneOrAProxy) {
    struct Case {
        const char* setting;
        ProxyMode::Kind kind;
        const char* proxy;
    } cases[] = {
        {"", ProxyMode::System, ""},
        {"system", ProxyMode::System, ""},
        {" None ", ProxyMode::None, ""},
        {"proxy.school.cn:3128", ProxyMode::Given, "proxy.school.cn:3128"},
        {"http://10.0.0.1:8080/", ProxyMode::Given, "10.0.0.1:8080"},
        {"Cache", ProxyMode::Given, "cache:80"},
        // Unreadable settings fall back to the system's, never to a guess.
        {"host:0", ProxyMode::System, ""},
        {"host:99999", ProxyMode::System, ""},
        {"host:80x", ProxyMode::System, ""},
        {"a b:80", ProxyMode::System, ""},
        {"user@host:80", ProxyMode::System, ""},
    };
    for (const Case& c : cases) {
        ProxyMode mode = parseProxyMode(c.setting);
        EXPECT_EQ(mode.kind, c.kind) << c.setting;
        EXPECT_EQ(mode.proxy, c.proxy) << c.setting;
    }
}

TEST(ProxyRules, TheHttpProxyOfTheSystemsText) {
    struct Case {
        const char* text;
        const char* proxy;
    } cases[] = {
        {"proxy:8080", "proxy:8080"},
        {"http=web:80;https=secure:443", "web:80"},
        {"https=secure:443;HTTP=web:80", "web:80"},
        {"https=secure:443;ftp=f:21", ""},
        {"first:3128; second:3128", "first:3128"},
        {"first:3128 second:3128", "first:3128"},
        {"", ""},
        {";;", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(httpProxyOf(c.text), c.proxy) << c.text;
}

TEST(ProxyRules, LoopbackAndTheBypassList) {
    for (const char* host : {"localhost", "127.0.0.1", "127.0.80.2", "::1", "LOCALHOST"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"127.example.com", "128.0.0.1", "127.0.0.256", "127.0.0", "example.com", ""})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    struct Case {
        const char* host;
        const char* list;
        bool direct;
    } cases[] = {
        {"intranet", "<local>", true},
        {"update.example.com", "<local>", false},
        {"update.example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"Update.Example.COM", "*.EXAMPLE.com;10.*", true},
        {"10.1.2.3", "*.example.com;10.*", true},
        {"10.1.2.3", "*.example.com 10.*", true},
        {"peer.test", "http://peer.test:80", true},
        {"peer.test", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(bypassesProxy(c.host, c.list), c.direct) << c.host << " / " << c.list;
}

}  // namespace
