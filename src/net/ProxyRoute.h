#pragma once
// Which way an HTTP request goes: direct, or through the proxy that the
// user's setting or the system's Internet settings name for its address.
// All three transports ask here; loopback addresses always go direct.
#include "core/ProxyRules.h"

#include <string>

struct ProxyRoute {
    bool direct = true;
    ProxyAddress proxy;  // when not direct
};

// The setting, given by the program when it reads or changes its settings
// (the transports below the settings cannot read them).
void setProxyMode(const ProxyMode& mode);
ProxyMode proxyMode();

// The route for url under the current mode. For the system's settings: a
// fixed proxy with its bypass list, or what the automatic configuration
// (a script or detection, resolved by the platform) names for url; direct
// when none applies or the resolution fails.
ProxyRoute proxyRouteFor(const std::string& url);

// Where a socket of the program connects to reach host:port, and how its
// request line names the resource: the host itself with a bare path, or the
// route's proxy with the address in absolute form ("http://host[:port]" put
// before the path). Routes are kept for a minute per host: the system's
// automatic configuration can take seconds to resolve, and a run opens
// several connections to one host.
struct SocketRoute {
    std::string host;
    int port = 80;
    std::string requestPrefix;  // empty when direct
};
SocketRoute socketRouteFor(const std::string& host, int port);

// The system's settings as they are read, for the route and for the tests.
struct SystemProxySettings {
    bool autoDetect = false;
    std::string autoConfigUrl;
    std::string proxy;   // the system's proxy text
    std::string bypass;  // its bypass list
};
// How the mode System reaches the platform; the tests give their own.
using SystemProxyReader = SystemProxySettings (*)();
using AutoProxyResolver = bool (*)(const std::string& url, const SystemProxySettings& settings, std::string& proxy,
                                   std::string& bypass);
void setSystemProxySourcesForTests(SystemProxyReader reader, AutoProxyResolver resolver);

// The route for url given the mode and the system's settings (no platform call
// but the resolver's for an automatic configuration).
ProxyRoute routeFor(const std::string& url, const ProxyMode& mode, const SystemProxySettings& system,
                    AutoProxyResolver resolver);
