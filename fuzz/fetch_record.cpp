// The record of fetched files as read from a game folder: whatever the text,
// every entry read is one that may be written and used (no byte that could
// forge a request's header), and writing what was read reads back the same.
#include "FuzzInput.h"
#include "core/FetchRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    FetchRecords records = parseFetchRecords(text);
    FUZZ_CHECK(records.size() <= kMaxFetchRecords);
    for (const auto& [path, record] : records) {
        FUZZ_CHECK(isUsableRecord(path, record));
        const std::string header = conditionalHeader(record);
        FUZZ_CHECK(!header.empty() && header.find("\r\n") == header.size() - 2 && header.find('\n') == header.size() - 1);
    }
    FUZZ_CHECK(parseFetchRecords(formatFetchRecords(records)) == records);
    return 0;
}
