#pragma once
// Splitting an address into host, port and path.
#include <string>

std::string urlHost(const std::string& url);  // lower case
// 80 when none is written; 0 when the written one is not a port (no digits,
// other characters, outside 1-65535): it must never wrap round to another.
int urlPort(const std::string& url);
std::string urlPath(const std::string& url);  // with the query; "/" when none

// The host after the first "http://" that is followed by letters, digits,
// "-" and "." up to "/", ":" or the end; empty when there is none.
std::string hostOfUrl(const std::string& url);
// "\" becomes "/" (GBK-aware: a trail byte equal to "\" is part of its character).
std::string toUrlPath(const std::string& text);
