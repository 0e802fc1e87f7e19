#pragma once
// GBK byte rules. A lead byte (81-FE) followed by a trail byte (40-FE but 7F)
// is one character; its trail byte may equal an ASCII character ("\", "[",
// "_"), which is then no separator or mark of its own. A lead byte at the very
// end or before any other byte (a blank, a control character) stands alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline bool isGbkLeadByte(std::uint8_t value) { return value >= 0x81 && value <= 0xFE; }

// ASCII case folding only: GBK bytes never change.
inline char lowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline char upperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Bytes that may follow a lead byte in GBK.
inline bool isGbkTrailByte(std::uint8_t value) { return value >= 0x40 && value <= 0xFE && value != 0x7F; }

// The width in bytes of the character starting at text[at]: 2 for a lead
// byte followed by a trail byte, else 1.
inline std::size_t gbkCharacterWidth(std::string_view text, std::size_t at) {
    return isGbkLeadByte(std::uint8_t(text[at])) && at + 1 < text.size() && isGbkTrailByte(std::uint8_t(text[at + 1]))
               ? 2
               : 1;
}
