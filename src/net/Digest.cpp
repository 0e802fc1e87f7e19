#include "net/Digest.h"

#include "common/Handles.h"

std::string hashHex(const Bytes& data, DigestAlgorithm algorithm) {
    CryptProvider provider;
    if (!CryptAcquireContextA(provider.put(), nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET) &&
        !CryptAcquireContextA(provider.put(), nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                              CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET))
        return {};
    CryptHash hash;
    ALG_ID id = algorithm == DigestAlgorithm::Sha1 ? CALG_SHA1 : CALG_MD5;
    if (!CryptCreateHash(provider.get(), id, 0, 0, hash.put())) return {};
    if (!data.empty() && !CryptHashData(hash.get(), data.data(), DWORD(data.size()), 0)) return {};
    DWORD size = 0, sizeLength = sizeof size;
    if (!CryptGetHashParam(hash.get(), HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0)) return {};
    Bytes digest(size);
    if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &size, 0)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hashHex(const std::string& data, DigestAlgorithm algorithm) { return hashHex(bytesOf(data), algorithm); }
