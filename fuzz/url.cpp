// Addresses from the server list and manifests: ports are ports or 0, hosts
// hold no path, paths start with "/", and "\" never becomes part of a character.
#include "FuzzInput.h"
#include "core/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const int port = urlPort(url);
    FUZZ_CHECK(port >= 0 && port <= 65535);
    const std::string host = urlHost(url);
    FUZZ_CHECK(host.find('/') == std::string::npos && host.find(':') == std::string::npos);
    for (char c : singleByteCharacters(host)) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    const std::string path = urlPath(url);
    FUZZ_CHECK(!path.empty() && path.front() == '/');

    const std::string found = hostOfUrl(url);
    for (char c : found)
        FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');
    const std::string slashes = toUrlPath(url);
    FUZZ_CHECK(slashes.size() == url.size());
    for (size_t i = 0; i < url.size(); ++i)
        FUZZ_CHECK(slashes[i] == url[i] || (url[i] == '\\' && slashes[i] == '/'));
    return 0;
}
