#pragma once
// The portable text helpers, and the conversions to and from UTF-16 that only
// the Windows code needs.
#include "core/Text.h"

// The local time as "YYYYMMDD-HHMMSS" (names of backup folders).
std::string localTimeStamp();

std::wstring wideFromAnsi(std::string_view text);
std::string ansiFromWide(std::wstring_view text);
