#pragma once
// The way to an HTTP host as the user's settings and the system's proxy
// settings decide it: plain text rules, no Windows header.
#include <string>

// The setting ProxyMode: "system" (also empty or anything unreadable, the
// default), "none" (always direct), or a proxy as "host:port".
struct ProxyMode {
    enum Kind { System, None, Given } kind = System;
    std::string proxy;  // Given: "host:port"
};
ProxyMode parseProxyMode(const std::string& setting);

// A proxy named as "host" or "host:port" (port 80 when none), with an
// optional "http://" in front; nothing when it is no such name.
struct ProxyAddress {
    std::string host;  // lower case
    int port = 80;
};
bool parseProxyAddress(const std::string& text, ProxyAddress& out);

// The proxy for plain HTTP in a system proxy text: the text itself
// ("host:port"), the "http=" entry of a list per scheme ("http=h:1;https=h:2"),
// or the first of a list of proxies ("h:1; h:2", as an automatic
// configuration names them); empty when it names none for HTTP.
std::string httpProxyOf(const std::string& proxyText);

// localhost, 127.0.0.0/8 and ::1: never through a proxy.
bool isLoopbackHost(const std::string& host);

// Whether host goes direct under a bypass list as the system keeps it:
// entries separated by ";" or blanks, "*" standing for any text, letter case
// ignored, "<local>" for a name without a dot.
bool bypassesProxy(const std::string& host, const std::string& bypassList);
