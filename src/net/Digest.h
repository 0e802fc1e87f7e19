#pragma once
// Digests as lower-case hexadecimal text, through the platform's crypto provider.
#include "common/Text.h"

#include <string>

enum class DigestAlgorithm { Md5, Sha1 };

// Empty text when the provider or the hash is unavailable.
std::string hashHex(const Bytes& data, DigestAlgorithm algorithm = DigestAlgorithm::Md5);
std::string hashHex(const std::string& data, DigestAlgorithm algorithm = DigestAlgorithm::Md5);
