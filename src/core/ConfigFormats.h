#pragma once
// What upload and download of character settings share: the name a file is
// stored under, the bundle of a character file with the account's config.dat,
// and the compressed container the bundle travels and is stored in.
#include "core/Text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "\" becomes "[$]" and "_" becomes "[#]", character by character: the three
// "_" between the parts of a stored name are then its only ones.
std::string escapeConfigPart(const std::string& part);
std::string unescapeConfigPart(const std::string& part);

// True when unescaping the escaped part gives it back: a part that already
// holds "[$]" or "[#]" would come back as another name, in another folder; and
// a part that ends in half a character would swallow the "_" after it.
bool configPartRoundTrips(const std::string& part);

// "account_region_server_role.dat" of the escaped parts; empty when a part
// does not round-trip.
std::string serverFileName(const std::string& account, const std::string& region, const std::string& server,
                           const std::string& role);

// The four parts of a configuration: escaped as a stored name holds them, or
// as found on disk.
struct ConfigNameParts {
    std::string account, region, server, role;
};

// No path can be longer; a stored name escapes each of its characters into
// at most three.
inline constexpr size_t kMaxConfigPathLength = 260;
inline constexpr size_t kMaxStoredNameLength = 3 * kMaxConfigPathLength;

// The escaped parts of a stored name "account_region_server_role.dat", split
// by plain search: the name ends in ".dat" (any case), its first three "_"
// (GBK-aware) divide it, no part is empty, and the role runs from the third
// "_" to ".dat" (it may hold more "_"). Nothing for any other name, and for
// one longer than kMaxStoredNameLength, before it is looked at.
std::optional<ConfigNameParts> splitStoredName(std::string_view name);

// The parts of a character file's path below userdata\ as found on disk,
// "account\region\server_role.dat" (the region one or more folder levels,
// joined with "\"): every component non-empty, the file name ending in ".dat"
// (any case) with exactly one "_" between a non-empty server and role.
// Nothing for any other path, and for one longer than kMaxConfigPathLength.
std::optional<ConfigNameParts> splitCharacterPath(std::string_view relative);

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
// Splits at the separator; nothing when it could stand at more than one
// place (two runs of 88 "*", or a longer run): a guess would write part of
// one file over the other.
std::optional<SplitBundle> splitConfigBundle(const Bytes& bundle);

// Which file would make its bundle split elsewhere than between the two: one
// that holds 88 "*" itself, or, with config.dat, a character file ending in
// "*" or a config.dat beginning with one (the separator's run grows longer).
enum class SeparatorClash { None, InCharacterFile, InConfigDat };
SeparatorClash separatorClash(const Bytes& characterFile, const std::optional<Bytes>& configDat);

inline constexpr std::uint32_t kBlobMagic = 0x033E0F0D;
// Nothing larger is ever unpacked, nor uploaded: settings files are a few kilobytes.
inline constexpr std::uint32_t kMaxUnpackedSize = 4u << 20;

// Magic, little-endian length, one zlib stream at the default level; empty
// data is the header alone.
Bytes packBlob(const Bytes& data);
// The data, or nothing when the blob is not a whole container: too short,
// another magic, a stated length above the cap, a stream that is damaged,
// ends early, runs past the stated length or is followed by more bytes.
// The output buffer never holds more than the stated length and one byte.
std::optional<Bytes> unpackBlob(const Bytes& blob, std::uint32_t maxSize = kMaxUnpackedSize);
