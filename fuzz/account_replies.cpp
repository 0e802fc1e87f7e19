// The login and list replies of the account servers: any text is a verdict,
// and a login is never without its key.
#include "FuzzInput.h"
#include "core/AccountReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    LoginVerdict verdict = evaluateLoginReply(reply);
    if (verdict.kind == LoginVerdict::kLoggedIn) FUZZ_CHECK(!verdict.authKey.empty());
    else FUZZ_CHECK(verdict.authKey.empty());
    parseConfigListMembers(reply);
    return 0;
}
