#pragma once
// Splitting an address into host, port and path.
#include <string>

std::string urlHost(const std::string& url);  // lower case
int urlPort(const std::string& url);          // 80 when none is written
std::string urlPath(const std::string& url);  // with the query; "/" when none
