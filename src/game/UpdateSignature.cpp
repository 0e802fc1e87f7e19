#include "game/UpdateSignature.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string hexOf(const BYTE* data, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// SHA-256 of the certificate's encoding, empty when the provider lacks it.
std::string certificateSha256(PCCERT_CONTEXT certificate) {
    CryptProvider provider;
    if (!CryptAcquireContextA(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return {};
    CryptHash hash;
    if (!CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put())) return {};
    BYTE digest[32];
    DWORD size = sizeof digest;
    if (!CryptHashData(hash.get(), certificate->pbCertEncoded, certificate->cbCertEncoded, 0) ||
        !CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &size, 0) || size != sizeof digest)
        return {};
    return hexOf(digest, size);
}

std::vector<std::string> thumbprintsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) out.push_back(current);
        current.clear();
    };
    for (char c : text) {
        if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else if (c != ':') current += char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    flush();
    return out;
}

// Ends the verification state on every path that opened it.
class TrustState {
public:
    explicit TrustState(const std::wstring& path) : path_(path) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path_.c_str();
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    ~TrustState() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG status() const { return status_; }
    // The signer's own certificate, owned by the state; null when none can be read.
    PCCERT_CONTEXT signerCertificate() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        if (!provider) return nullptr;
        CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (!signer) return nullptr;
        if (signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert)
            return signer->pasCertChain[0].pCert;
        return nullptr;
    }

private:
    std::wstring path_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

// A fresh engine reads the trusted roots as they are now; the platform's
// default engine may keep the roots it read when it was first used.
ChainEngine freshChainEngine() {
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    ChainEngine engine;
    if (!CertCreateCertificateChainEngine(&config, engine.put())) engine.release();
    return engine;
}

// The chain from the signer to a trusted root, for code signing, under the Authenticode policy.
bool signerChainTrusted(PCCERT_CONTEXT signer) {
    LPSTR codeSigning = const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &codeSigning;
    ChainEngine engine = freshChainEngine();
    ChainContext chain;
    // The signature's own certificates (intermediates) are in the signer's store.
    if (!CertGetCertificateChain(engine.get(), signer, nullptr, signer->hCertStore, &para, 0, nullptr, chain.put()) ||
        !chain.get())
        return false;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(), &policy, &status)) return false;
    if (status.dwError != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(status.dwError));
        logLine(std::string("UpdateCheck,chain:") + code);
        return false;
    }
    return true;
}

// The machine type of this program's own image: a file for another one
// (x86-64 beside i386) would not run in its place.
#if defined(__x86_64__) || defined(_M_X64)
constexpr WORD kProgramMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kProgramMachine = IMAGE_FILE_MACHINE_I386;
#endif

// "MZ", then "PE\0\0" where the DOS header points, and an executable image
// for this program's machine type that is no DLL.
bool isProgramImage(const std::string& path) {
    Bytes head;
    if (!readFileHead(path, 4096, head) || head.size() < sizeof(IMAGE_DOS_HEADER)) return false;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, head.data(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        size_t(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) > head.size())
        return false;
    DWORD signature;
    std::memcpy(&signature, head.data() + dos.e_lfanew, 4);
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, head.data() + dos.e_lfanew + 4, sizeof header);
    return signature == IMAGE_NT_SIGNATURE && header.Machine == kProgramMachine &&
           (header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) && !(header.Characteristics & IMAGE_FILE_DLL);
}

BOOL CALLBACK countLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK countNameLanguages(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    EnumResourceLanguagesW(module, type, name, countLanguage, count);
    return TRUE;
}

// Version resources of the image, every name in every language: with more
// than one, each system reads the one its language picks.
int versionResourceCount(const std::wstring& path) {
    ModuleHandle image(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!image) return 0;
    int count = 0;
    EnumResourceNamesW(image.get(), MAKEINTRESOURCEW(16), countNameLanguages, reinterpret_cast<LONG_PTR>(&count));
    return count;
}

}  // namespace

ProgramIdentity readProgramIdentity(const std::string& path) {
    ProgramIdentity identity;
    identity.image = isProgramImage(path);
    if (!identity.image) return identity;
    std::wstring widePath = wideFromAnsi(path);
    identity.versionResources = versionResourceCount(widePath);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
    // A version resource is a few KiB; a larger one is not ours.
    if (size == 0 || size > (1u << 20)) return identity;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(widePath.c_str(), 0, size, block.data())) return identity;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        if (fixed->dwSignature == 0xFEEF04BD) {
            identity.major = HIWORD(fixed->dwFileVersionMS);
            identity.minor = LOWORD(fixed->dwFileVersionMS);
        }
    }
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) return identity;
    WORD translation[2];
    std::memcpy(translation, value, sizeof translation);
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", translation[0], translation[1]);
    if (VerQueryValueW(block.data(), query, &value, &length) && length > 0) {
        const auto* text = static_cast<const wchar_t*>(value);
        identity.productName.assign(text, wcsnlen(text, length));
    }
    return identity;
}

bool versionIsAnnounced(const ProgramIdentity& identity, const std::string& announcedVersion) {
    // Two decimals: the minor part counts hundredths.
    if (identity.minor >= 100) return false;
    double hundredths = leadingNumber(announcedVersion) * 100;
    double whole = std::round(hundredths);
    return std::fabs(hundredths - whole) < 1e-5 && whole == double(identity.major * 100 + identity.minor);
}

UpdateVerdict checkUpdateFile(const std::string& path, const std::string& expectedSha256,
                              const std::string& announcedVersion) {
    UpdateVerdict signature = checkUpdateSignature(path, expectedSha256);
    if (signature != UpdateVerdict::Accepted) return signature;
    ProgramIdentity identity = readProgramIdentity(path);
    if (!identity.image || identity.versionResources != 1 || identity.productName != kProductName)
        return UpdateVerdict::NotThisProgram;
    logLine("UpdateCheck,version:" + std::to_string(identity.major) + "." + std::to_string(identity.minor));
    if (!versionIsAnnounced(identity, announcedVersion)) return UpdateVerdict::VersionMismatch;
    if (identity.major + identity.minor / 100.0 - PROGRAM_VERSION <= 0.0000001) return UpdateVerdict::NotNewer;
    return UpdateVerdict::Accepted;
}

UpdateVerdict checkUpdateSignature(const std::string& path, const std::string& expectedSha256) {
    std::vector<std::string> expected = thumbprintsOf(expectedSha256);
    if (expected.empty()) return UpdateVerdict::NoPublisherPinned;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return UpdateVerdict::Unreadable;

    TrustState trust(wideFromAnsi(path));
    LONG status = trust.status();
    if (status != ERROR_SUCCESS) {
        char code[16];
        std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(status));
        logLine(std::string("UpdateCheck,WinVerifyTrust:") + code);
        switch (static_cast<unsigned long>(status)) {
        case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
        case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
        case static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN): return UpdateVerdict::NotSigned;
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
        case static_cast<unsigned long>(CERT_E_CHAINING):
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDTESTROOT): return UpdateVerdict::UntrustedChain;
        default: return UpdateVerdict::BadSignature;
        }
    }
    PCCERT_CONTEXT signer = trust.signerCertificate();
    if (!signer) return UpdateVerdict::Unreadable;
    if (!signerChainTrusted(signer)) return UpdateVerdict::UntrustedChain;
    std::string thumbprint = certificateSha256(signer);
    if (thumbprint.empty()) return UpdateVerdict::Unreadable;
    for (const std::string& candidate : expected)
        if (candidate == thumbprint) return UpdateVerdict::Accepted;
    logLine("UpdateCheck,signer:" + thumbprint);
    return UpdateVerdict::WrongPublisher;
}

const char* updateVerdictName(UpdateVerdict verdict) {
    switch (verdict) {
    case UpdateVerdict::Accepted: return "Accepted";
    case UpdateVerdict::Unreadable: return "Unreadable";
    case UpdateVerdict::NotSigned: return "NotSigned";
    case UpdateVerdict::BadSignature: return "BadSignature";
    case UpdateVerdict::UntrustedChain: return "UntrustedChain";
    case UpdateVerdict::WrongPublisher: return "WrongPublisher";
    case UpdateVerdict::NoPublisherPinned: return "NoPublisherPinned";
    case UpdateVerdict::NotThisProgram: return "NotThisProgram";
    case UpdateVerdict::VersionMismatch: return "VersionMismatch";
    case UpdateVerdict::NotNewer: return "NotNewer";
    }
    return "?";
}
