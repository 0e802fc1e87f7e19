// Splitting stored names and character file paths by plain search: any input
// ends at once, what splits joins back to the input, the parts before the
// role hold no "_", and a name made of plain parts splits into those parts.
#include "FuzzInput.h"
#include "core/ConfigFormats.h"
#include "core/Gbk.h"

namespace {

bool holdsUnderscore(const std::string& text) {
    for (size_t i = 0; i < text.size(); i += gbkCharacterWidth(text, i))
        if (text[i] == '_') return true;
    return false;
}

bool isPlainAscii(const std::string& text) {
    for (char c : text)
        if (std::uint8_t(c) >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    if (std::optional<ConfigNameParts> parts = splitStoredName(whole)) {
        FUZZ_CHECK(whole.size() <= kMaxStoredNameLength);
        FUZZ_CHECK(!parts->account.empty() && !parts->region.empty() && !parts->server.empty() && !parts->role.empty());
        FUZZ_CHECK(!holdsUnderscore(parts->account) && !holdsUnderscore(parts->region) &&
                   !holdsUnderscore(parts->server));
        const std::string joined = parts->account + "_" + parts->region + "_" + parts->server + "_" + parts->role;
        FUZZ_CHECK(whole.size() == joined.size() + 4 && whole.compare(0, joined.size(), joined) == 0);
    }
    if (std::optional<ConfigNameParts> parts = splitCharacterPath(whole)) {
        FUZZ_CHECK(whole.size() <= kMaxConfigPathLength);
        FUZZ_CHECK(!parts->account.empty() && !parts->region.empty() && !parts->server.empty() && !parts->role.empty());
        FUZZ_CHECK(!holdsUnderscore(parts->server) && !holdsUnderscore(parts->role));
        FUZZ_CHECK(parts->account.size() + parts->region.size() + parts->server.size() + parts->role.size() + 7 ==
                   whole.size());
    }

    // Four parts as a path holds them: stored and split again, they come back.
    FuzzInput input(data, size);
    std::string account = input.text(), region = input.text(), server = input.text(), role = input.text();
    const std::string stored = serverFileName(account, region, server, role);
    if (!stored.empty() && isPlainAscii(stored) && !account.empty() && !region.empty() && !server.empty() &&
        !role.empty()) {
        std::optional<ConfigNameParts> back = splitStoredName(stored);
        FUZZ_CHECK(back.has_value() == (stored.size() <= kMaxStoredNameLength));
        if (back) {
            FUZZ_CHECK(unescapeConfigPart(back->account) == account && unescapeConfigPart(back->region) == region &&
                       unescapeConfigPart(back->server) == server && unescapeConfigPart(back->role) == role);
        }
    }
    return 0;
}
