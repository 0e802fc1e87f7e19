#pragma once
// The portable text helpers, and the conversions to and from UTF-16 that only
// the Windows code needs.
#include "core/Text.h"

std::wstring wideFromAnsi(std::string_view text);
std::string ansiFromWide(std::wstring_view text);
