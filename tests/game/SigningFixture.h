#pragma once
// The certificates and signed program files that the CTest fixture
// "update_signing" makes before these tests run (make-signed-updates.sh).
#include <windows.h>
#include <wincrypt.h>

#include <string>

// Full Windows path of a file the fixture made.
std::string signingFile(const std::string& name);
std::string signingFileContent(const std::string& name);
// The SHA-256 thumbprint of the test publisher's certificate, as openssl computed it.
std::string testPublisherSha256();

// Trusts the fixture's test root in the current user's "Root" store while it
// lives (the prefix's registry: every change is committed at once).
class TrustedTestRoot {
public:
    TrustedTestRoot();
    ~TrustedTestRoot();
    TrustedTestRoot(const TrustedTestRoot&) = delete;
    TrustedTestRoot& operator=(const TrustedTestRoot&) = delete;
    bool added() const { return added_; }

private:
    bool added_ = false;
};

// Removes the test root from the "Root" store, if a run that was killed left it there.
void removeTestRoot();
