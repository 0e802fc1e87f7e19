#pragma once
// What upload and download of character settings share: the name a file is
// stored under, the bundle of a character file with the account's config.dat,
// and the compressed container the bundle travels and is stored in.
#include "core/Text.h"

#include <cstdint>
#include <optional>
#include <string>

// "\" becomes "[$]", then "_" becomes "[#]": the three "_" between the parts
// of a stored name are then its only ones.
std::string escapeConfigPart(const std::string& part);
std::string unescapeConfigPart(const std::string& part);

// True when unescaping the escaped part gives it back: a part that already
// holds "[$]" or "[#]" would come back as another name, in another folder.
bool configPartRoundTrips(const std::string& part);

// "account_region_server_role.dat" of the escaped parts; empty when a part
// does not round-trip.
std::string serverFileName(const std::string& account, const std::string& region, const std::string& server,
                           const std::string& role);

// The character file below userdata\: account\region\server_role.dat (the
// region may hold folder levels); empty when a part would leave userdata\ or
// name something other than one file (the path rule of core/SafePath.h).
std::string configRelativePath(const std::string& account, const std::string& region, const std::string& server,
                               const std::string& role);

// 88 bytes of "*" between the character file and config.dat.
inline constexpr size_t kBundleSeparatorLength = 88;

Bytes makeConfigBundle(const Bytes& characterFile, const std::optional<Bytes>& configDat);

struct SplitBundle {
    Bytes characterFile;
    std::optional<Bytes> configDat;  // present when the bundle holds a separator
};
// Splits at the last separator.
SplitBundle splitConfigBundle(const Bytes& bundle);

inline constexpr std::uint32_t kBlobMagic = 0x033E0F0D;
// Nothing larger is ever unpacked: settings files are a few kilobytes.
inline constexpr std::uint32_t kMaxUnpackedSize = 64u << 20;

// Magic, little-endian length, one zlib stream at the default level; empty
// data is the header alone.
Bytes packBlob(const Bytes& data);
// The data, or nothing when the blob is not a whole container: too short,
// another magic, a stated length above the cap, a stream that is damaged,
// ends early, runs past the stated length or is followed by more bytes.
// The output buffer never holds more than the stated length and one byte.
std::optional<Bytes> unpackBlob(const Bytes& blob, std::uint32_t maxSize = kMaxUnpackedSize);
