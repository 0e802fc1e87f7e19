// The socket downloader's reading of a reply, its body fed in pieces as a
// server might send it: the body kept never exceeds the announced length, and
// without one everything to the end is body.
#include "FuzzInput.h"
#include "core/ReplyHead.h"

namespace {

constexpr long long kMaxBody = 1 << 20;
constexpr size_t kMaxHeader = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const size_t pieceSize = 1 + input.byte() % 64;
    std::string_view stream = input.rest();
    // The head as the downloader cuts it: up to its blank line, CR LF kept.
    const size_t end = stream.find("\r\n\r\n");
    if (end == std::string_view::npos || end > kMaxHeader) return 0;
    std::optional<ReplyHead> parsed = parseReplyHead(stream.substr(0, end + 2), kMaxBody);
    if (!parsed) return 0;
    FUZZ_CHECK(parsed->status == 0 || (parsed->status >= 100 && parsed->status <= 999));
    FUZZ_CHECK(parsed->contentLength >= -1 && parsed->contentLength <= kMaxBody);
    const long long length = parsed->contentLength;

    // The body in pieces of the size a socket might hand over.
    stream.remove_prefix(end + 4);
    long long received = 0;
    while (!stream.empty() && !(length >= 0 && received == length)) {
        std::string_view piece = stream.substr(0, pieceSize);
        stream.remove_prefix(piece.size());
        std::string_view kept = bodyWithin(piece, length, received);
        FUZZ_CHECK(kept.size() <= piece.size() && (kept.empty() || kept.data() == piece.data()));
        received += (long long)kept.size();
        if (length >= 0) FUZZ_CHECK(received <= length);
    }
    if (length < 0) FUZZ_CHECK(received == (long long)(size - 1 - end - 4));
    return 0;
}
