#include "game/SigningFixture.h"

#include "common/FileIo.h"
#include "common/Text.h"

namespace {

// The build folder's files, or those a test run made in a folder of its own
// (VANDRA_SIGNING_DIR, a Unix path): two runs at once each remake theirs.
std::string signingFolder() {
    char folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VANDRA_SIGNING_DIR", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string(VANDRA_TEST_SIGNING_DIR);
}

}  // namespace

std::string signingFile(const std::string& name) {
    std::string path = "Z:" + signingFolder() + "/" + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string signingFileContent(const std::string& name) {
    Bytes content;
    return readFileBytes(signingFile(name), content) ? textOf(content) : std::string();
}

std::string testPublisherSha256() { return trimText(signingFileContent("publisher.sha256").substr(0, 64)); }

namespace {

HCERTSTORE openRootStore() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
}

}  // namespace

TrustedTestRoot::TrustedTestRoot() {
    std::string root = signingFileContent("root.der");
    HCERTSTORE store = root.empty() ? nullptr : openRootStore();
    if (!store) return;
    added_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.data()),
                                              DWORD(root.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
             CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
}

TrustedTestRoot::~TrustedTestRoot() { removeTestRoot(); }

void removeTestRoot() {
    std::string root = signingFileContent("root.der");
    if (root.empty()) return;
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.data()), DWORD(root.size()));
    HCERTSTORE store = wanted ? openRootStore() : nullptr;
    if (store) {
        // Deleting frees the found context.
        while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
            if (!CertDeleteCertificateFromStore(found)) break;
        CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(store, 0);
    }
    if (wanted) CertFreeCertificateContext(wanted);
}
