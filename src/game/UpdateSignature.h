#pragma once
// The check a downloaded program file must pass before it may replace the
// program: a valid Authenticode signature (WinVerifyTrust), a signer chain that
// ends in a trusted root under the Authenticode policy, and a signer
// certificate whose SHA-256 thumbprint is the publisher's fixed in the build.
// WinVerifyTrust alone is not enough: some platforms accept a signature from
// an untrusted root there. The publisher signs more than this program, and
// every build it ever signed stays valid: the file must also be a program
// image for this program's machine type with one version resource, which
// names this product, of the version announced, newer than the running one.
#include <string>

enum class UpdateVerdict {
    Accepted,
    Unreadable,        // no file, or no signer could be read from it
    NotSigned,
    BadSignature,      // the signature does not match the content
    UntrustedChain,    // the signer's chain fails the Authenticode policy
    WrongPublisher,    // a valid signature, but not by the pinned publisher
    NoPublisherPinned, // the build names no publisher: nothing is accepted
    NotThisProgram,    // no program image, or its version resource names another product
    VersionMismatch,   // this program, but not the version announced (an old build served as new)
    NotNewer           // the version announced is not newer than the running one
};

// The product name of this program's version resource.
inline constexpr wchar_t kProductName[] = L"玄枢匣";

// The file's identity as its version resource states it.
struct ProgramIdentity {
    bool image = false;          // an executable program image for this program's machine type (not a DLL)
    int versionResources = 0;    // version resources in all languages: ours has one
    std::wstring productName;    // "ProductName" of the first translation
    unsigned major = 0, minor = 0;  // the first two parts of FILEVERSION
};
ProgramIdentity readProgramIdentity(const std::string& path);

// The version as this program counts it (2,41,0,0 is 2.41) equals the announced
// decimal number; false for parts a version of ours never has.
bool versionIsAnnounced(const ProgramIdentity& identity, const std::string& announcedVersion);

// The whole update check: the signature, then the file's identity.
UpdateVerdict checkUpdateFile(const std::string& path, const std::string& expectedSha256,
                              const std::string& announcedVersion);

// expectedSha256: one or more SHA-256 thumbprints (hex, any case, separated by
// ";", "," or blanks; ":" inside a thumbprint is ignored) of the publisher's
// signing certificate.
UpdateVerdict checkUpdateSignature(const std::string& path, const std::string& expectedSha256);

const char* updateVerdictName(UpdateVerdict verdict);
