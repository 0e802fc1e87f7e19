// The text helpers every parser uses: trimming keeps whole characters,
// numbers are never NaN, versions never infinite.
#include "FuzzInput.h"
#include "core/Gbk.h"
#include "core/Manifest.h"
#include "core/Text.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string trimmed = trimText(text);
    FUZZ_CHECK(trimmed.size() <= text.size());
    FUZZ_CHECK(text.find(trimmed) != std::string::npos);
    FUZZ_CHECK(trimText(trimmed) == trimmed);
    if (!trimmed.empty()) FUZZ_CHECK(trimmed.front() != ' ' && trimmed.back() != ' ');

    FUZZ_CHECK(!std::isnan(leadingNumber(text)));
    FUZZ_CHECK(std::isfinite(versionNumber(text)));
    leadingInteger(text);

    // The last backslash is one that starts a character, and none follows it.
    size_t boundary = std::string::npos;
    for (size_t i = 0; i < text.size(); i += gbkCharacterWidth(text, i))
        if (text[i] == '\\') boundary = i;
    FUZZ_CHECK(findLastBackslash(text) == boundary);
    FUZZ_CHECK(equalsNoCase(text, lowerAscii(text)));
    FUZZ_CHECK(joinTexts(splitText(text, '|'), "|") == text);
    return 0;
}
