#include "net/Digest.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

struct Provider {
    HCRYPTPROV handle = 0;
    ~Provider() {
        if (handle) CryptReleaseContext(handle, 0);
    }
};

struct Hash {
    HCRYPTHASH handle = 0;
    ~Hash() {
        if (handle) CryptDestroyHash(handle);
    }
};

}  // namespace

std::string hashHex(const Bytes& data, DigestAlgorithm algorithm) {
    Provider provider;
    if (!CryptAcquireContextA(&provider.handle, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET) &&
        !CryptAcquireContextA(&provider.handle, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                              CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET))
        return {};
    Hash hash;
    ALG_ID id = algorithm == DigestAlgorithm::Sha1 ? CALG_SHA1 : CALG_MD5;
    if (!CryptCreateHash(provider.handle, id, 0, 0, &hash.handle)) return {};
    if (!data.empty() && !CryptHashData(hash.handle, data.data(), DWORD(data.size()), 0)) return {};
    DWORD size = 0, sizeLength = sizeof size;
    if (!CryptGetHashParam(hash.handle, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0)) return {};
    Bytes digest(size);
    if (!CryptGetHashParam(hash.handle, HP_HASHVAL, digest.data(), &size, 0)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hashHex(const std::string& data, DigestAlgorithm algorithm) { return hashHex(bytesOf(data), algorithm); }
