#pragma once
// Texts are GBK (the local ANSI code page) in std::string; raw bytes from the
// network or a file are Bytes. Conversions to UTF-16 happen only at API calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);
std::string textOf(const Bytes& bytes);

// Removes ASCII spaces and the full-width space (GBK A1 A1) from both ends; tabs stay.
std::string trimText(std::string_view text);
// The text without any ASCII space.
std::string withoutSpaces(std::string_view text);

std::string lowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool containsNoCase(std::string_view text, std::string_view part);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The leading decimal integer of a text (optional sign), 0 when there is none.
long leadingInteger(std::string_view text);
// The leading decimal number of a text ("2.41abc" gives 2.41), 0 when there is none.
double leadingNumber(std::string_view text);

std::vector<std::string> splitText(std::string_view text, char separator);
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);

// GBK-aware: the trail byte of a double-byte character may be 0x5C too.
bool lastCharacterIsBackslash(std::string_view text);
// Position of the last backslash character, npos when there is none (GBK-aware).
size_t findLastBackslash(std::string_view text);

// The local time as "YYYYMMDD-HHMMSS" (names of backup folders).
std::string localTimeStamp();

std::wstring wideFromAnsi(std::string_view text);
std::string ansiFromWide(std::wstring_view text);
