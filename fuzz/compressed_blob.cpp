// The compressed container of character settings: unpacking any bytes never
// holds more than the stated length (itself capped), and what unpacks packs
// and unpacks again to the same bytes; any data packs and unpacks unchanged.
#include "FuzzInput.h"
#include "core/ConfigFormats.h"

namespace {

constexpr std::uint32_t kCap = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes blob(data, data + size);
    std::optional<Bytes> unpacked = unpackBlob(blob, kCap);
    if (unpacked) {
        FUZZ_CHECK(unpacked->size() <= kCap);
        FUZZ_CHECK(unpacked->capacity() <= size_t(kCap) + 1);
        FUZZ_CHECK(size >= 8 && unpacked->size() == (std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 |
                                                     std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24));
        std::optional<Bytes> again = unpackBlob(packBlob(*unpacked), kCap);
        FUZZ_CHECK(again && *again == *unpacked);
    }
    std::optional<Bytes> back = unpackBlob(packBlob(blob), kCap);
    FUZZ_CHECK(back && *back == blob);
    return 0;
}
