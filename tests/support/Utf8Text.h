#pragma once
// A u8 literal as the bytes a server sends: the other literals of the tests
// are compiled to GBK.
#include <string>

inline std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
