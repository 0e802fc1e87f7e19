#pragma once
// Splitting one fuzz input into the several values a target needs.
#include "core/Gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, 0 when none is left.
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        auto b = std::uint8_t(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Text up to the next zero byte (or the end).
    std::string text() {
        size_t end = rest_.find('\0');
        std::string out(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return out;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// The one-byte characters of a GBK text: a two-byte character's trail byte may
// equal an ASCII character ("_", "A") without being one.
inline std::string singleByteCharacters(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t width = gbkCharacterWidth(text, at);
        if (width == 1) out += text[at];
        at += width;
    }
    return out;
}

// A broken property: report it and end the run as a finding.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)
