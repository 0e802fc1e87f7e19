// Stored names of character settings: a part without an escape of its own
// comes back unchanged, a stored name has exactly its three separators, and
// the path of a stored name stays below userdata\.
#include "FuzzInput.h"
#include "core/ConfigFormats.h"
#include "core/SafePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    std::string parts[4];
    for (std::string& part : parts) part = input.text();

    for (const std::string& part : parts) {
        const bool plain = part.find("[$]") == std::string::npos && part.find("[#]") == std::string::npos;
        if (plain) FUZZ_CHECK(unescapeConfigPart(escapeConfigPart(part)) == part);
        FUZZ_CHECK(configPartRoundTrips(part) == (unescapeConfigPart(escapeConfigPart(part)) == part));
        FUZZ_CHECK(singleByteCharacters(escapeConfigPart(part)).find('_') == std::string::npos);
    }
    const std::string stored = serverFileName(parts[0], parts[1], parts[2], parts[3]);
    if (!stored.empty()) {
        size_t separators = 0;
        for (char c : singleByteCharacters(stored)) separators += c == '_';
        FUZZ_CHECK(separators == 3);
    }
    const std::string relative = configRelativePath(parts[0], parts[1], parts[2], parts[3]);
    if (!relative.empty()) FUZZ_CHECK(!pathBelow("C:\\Game\\userdata\\", relative).empty());
    // A name as the server lists it, unescaped part by part.
    const std::string unescaped = unescapeConfigPart(std::string(input.rest()));
    FUZZ_CHECK(unescaped.size() <= input.rest().size());
    return 0;
}
