#pragma once
// The check a downloaded program file must pass before it may replace the
// program: a valid Authenticode signature (WinVerifyTrust), a signer chain that
// ends in a trusted root under the Authenticode policy, and a signer
// certificate whose SHA-256 thumbprint is the publisher's fixed in the build.
// WinVerifyTrust alone is not enough: some platforms accept a signature from
// an untrusted root there.
#include <string>

enum class UpdateVerdict {
    Accepted,
    Unreadable,        // no file, or no signer could be read from it
    NotSigned,
    BadSignature,      // the signature does not match the content
    UntrustedChain,    // the signer's chain fails the Authenticode policy
    WrongPublisher,    // a valid signature, but not by the pinned publisher
    NoPublisherPinned  // the build names no publisher: nothing is accepted
};

// expectedSha256: one or more SHA-256 thumbprints (hex, any case, separated by
// ";", "," or blanks; ":" inside a thumbprint is ignored) of the publisher's
// signing certificate.
UpdateVerdict checkUpdateSignature(const std::string& path, const std::string& expectedSha256);

// The publisher identity of this build (its configuration's VANDRA_PUBLISHER_SHA256).
std::string pinnedPublisherSha256();

const char* updateVerdictName(UpdateVerdict verdict);
