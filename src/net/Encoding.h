#pragma once
// Text encodings the servers need: the program's form-value escaping and UTF-8.
#include "common/Text.h"

#include <string>

// Percent-escapes the 35 special characters and every GBK character (as its
// UTF-8 bytes); letters, digits, spaces and other characters stay as they are.
std::string urlEncode(const std::string& text);

Bytes utf8FromAnsi(const std::string& text);
// A reply body as UTF-8 text, decoded by the charset its Content-Type names
// (UTF-8, GB18030) and otherwise as code page 936, as servers here answer.
std::string utf8OfReplyText(const Bytes& body, const std::string& contentType);
// Takes UTF-8 bytes with or without a terminating zero.
std::string ansiFromUtf8(const Bytes& utf8);
std::string ansiFromUtf8(const std::string& utf8);
