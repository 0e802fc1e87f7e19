#include "core/ConfigFormats.h"

#include "core/Gbk.h"
#include "core/SafePath.h"

#include <zlib.h>

#include <algorithm>

namespace {

void putLittleEndian(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

std::uint32_t readLittleEndian(const Bytes& in, size_t at) {
    return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
           std::uint32_t(in[at + 3]) << 24;
}

class Inflater {
public:
    Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

// The escapes work on characters, as the names' other readers split them: a
// GBK trail byte 0x5C or 0x5F is part of its character, not a "\\" or "_", and
// a "[" trail byte never begins "[$]" or "[#]".
std::string escapeConfigPart(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t width = gbkCharacterWidth(text, i);
        if (width == 1 && text[i] == '\\') out += "[$]";
        else if (width == 1 && text[i] == '_') out += "[#]";
        else out.append(text, i, width);
        i += width;
    }
    return out;
}

std::string unescapeConfigPart(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t width = gbkCharacterWidth(text, i);
        if (width == 1 && text.compare(i, 3, "[$]") == 0) {
            out += '\\';
            i += 3;
        } else if (width == 1 && text.compare(i, 3, "[#]") == 0) {
            out += '_';
            i += 3;
        } else {
            out.append(text, i, width);
            i += width;
        }
    }
    return out;
}


namespace {

// A lead byte that ends a part would take the "_" after it as its trail byte:
// the separator would vanish into a character.
bool endsWithLoneLeadByte(const std::string& text) {
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i += gbkCharacterWidth(text, i)) last = i;
    return !text.empty() && gbkCharacterWidth(text, last) == 1 && isGbkLeadByte(std::uint8_t(text[last]));
}

}  // namespace

bool configPartRoundTrips(const std::string& part) {
    return !endsWithLoneLeadByte(part) && unescapeConfigPart(escapeConfigPart(part)) == part;
}

std::string serverFileName(const std::string& account, const std::string& region, const std::string& server,
                           const std::string& role) {
    for (const std::string* part : {&account, &region, &server, &role})
        if (!configPartRoundTrips(*part)) return {};
    return escapeConfigPart(account) + "_" + escapeConfigPart(region) + "_" + escapeConfigPart(server) + "_" +
           escapeConfigPart(role) + ".dat";
}

std::string configRelativePath(const std::string& account, const std::string& region, const std::string& server,
                               const std::string& role) {
    std::string fileName = server + "_" + role + ".dat";
    if (!isSafeComponent(account) || !isSafeRelativePath(region) || !isSafeComponent(fileName)) return {};
    return account + "\\" + joinTexts(pathComponents(region), "\\") + "\\" + fileName;
}

namespace {

bool endsWithDat(std::string_view name) {
    return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".dat");
}

// Position of the first "_" character at or after from, npos when none; a GBK
// trail byte 0x5F is part of its character.
size_t findUnderscore(std::string_view text, size_t from) {
    for (size_t i = from; i < text.size(); i += gbkCharacterWidth(text, i))
        if (text[i] == '_') return i;
    return std::string_view::npos;
}

}  // namespace

std::optional<ConfigNameParts> splitStoredName(std::string_view name) {
    if (name.size() > kMaxStoredNameLength || !endsWithDat(name)) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - 4);
    std::string_view parts[4];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = findUnderscore(stem, start);
        if (end == std::string_view::npos || end == start) return std::nullopt;
        parts[i] = stem.substr(start, end - start);
        start = end + 1;
    }
    parts[3] = stem.substr(start);
    if (parts[3].empty()) return std::nullopt;
    return ConfigNameParts{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3])};
}

std::optional<ConfigNameParts> splitCharacterPath(std::string_view relative) {
    if (relative.size() > kMaxConfigPathLength) return std::nullopt;
    std::vector<std::string> components = pathComponents(relative);
    if (components.size() < 3) return std::nullopt;
    for (const std::string& component : components)
        if (component.empty()) return std::nullopt;
    std::string_view file = components.back();
    if (!endsWithDat(file)) return std::nullopt;
    std::string_view stem = file.substr(0, file.size() - 4);
    size_t underscore = findUnderscore(stem, 0);
    if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == stem.size() ||
        findUnderscore(stem, underscore + 1) != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> region(components.begin() + 1, components.end() - 1);
    return ConfigNameParts{components.front(), joinTexts(region, "\\"), std::string(stem.substr(0, underscore)),
                           std::string(stem.substr(underscore + 1))};
}

Bytes makeConfigBundle(const Bytes& characterFile, const std::optional<Bytes>& configDat) {
    Bytes bundle = characterFile;
    if (configDat) {
        bundle.insert(bundle.end(), kBundleSeparatorLength, std::uint8_t('*'));
        bundle.insert(bundle.end(), configDat->begin(), configDat->end());
    }
    return bundle;
}

std::optional<SplitBundle> splitConfigBundle(const Bytes& bundle) {
    SplitBundle split;
    size_t run = 0, separatorAt = bundle.size();
    for (size_t i = 0; i < bundle.size(); ++i) {
        run = bundle[i] == '*' ? run + 1 : 0;
        if (run < kBundleSeparatorLength) continue;
        if (separatorAt != bundle.size()) return std::nullopt;  // a second place it could stand
        separatorAt = i + 1 - kBundleSeparatorLength;
    }
    if (separatorAt == bundle.size()) {
        split.characterFile = bundle;
        return split;
    }
    split.characterFile.assign(bundle.begin(), bundle.begin() + std::ptrdiff_t(separatorAt));
    split.configDat = Bytes(bundle.begin() + std::ptrdiff_t(separatorAt + kBundleSeparatorLength), bundle.end());
    return split;
}

SeparatorClash separatorClash(const Bytes& characterFile, const std::optional<Bytes>& configDat) {
    const Bytes separator(kBundleSeparatorLength, std::uint8_t('*'));
    auto holdsSeparator = [&](const Bytes& file) {
        return std::search(file.begin(), file.end(), separator.begin(), separator.end()) != file.end();
    };
    if (holdsSeparator(characterFile) || (configDat && !characterFile.empty() && characterFile.back() == '*'))
        return SeparatorClash::InCharacterFile;
    if (configDat && (holdsSeparator(*configDat) || (!configDat->empty() && configDat->front() == '*')))
        return SeparatorClash::InConfigDat;
    return SeparatorClash::None;
}

Bytes packBlob(const Bytes& data) {
    Bytes blob;
    putLittleEndian(blob, kBlobMagic);
    putLittleEndian(blob, std::uint32_t(data.size()));
    if (data.empty()) return blob;
    uLongf size = compressBound(uLong(data.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    blob.insert(blob.end(), packed.begin(), packed.begin() + size);
    return blob;
}

std::optional<Bytes> unpackBlob(const Bytes& blob, std::uint32_t maxSize) {
    if (blob.size() < 8 || readLittleEndian(blob, 0) != kBlobMagic) return std::nullopt;
    std::uint32_t stated = readLittleEndian(blob, 4);
    if (stated > maxSize) return std::nullopt;
    if (blob.size() == 8) return stated == 0 ? std::optional<Bytes>(Bytes{}) : std::nullopt;

    Inflater inflater;
    if (!inflater.ok()) return std::nullopt;
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(blob.data() + 8);
    stream.avail_in = uInt(blob.size() - 8);
    // The output grows with what really inflates, never to the stated length
    // up front; one byte of room past it shows a stream that runs longer.
    Bytes out;
    constexpr size_t kStep = 64 * 1024;
    int result = Z_OK;
    while (result == Z_OK) {
        size_t limit = size_t(stated) + 1;
        if (out.size() >= limit) return std::nullopt;
        size_t have = out.size();
        size_t wanted = std::min(limit, have + kStep);
        // resize alone may double the capacity past the limit.
        if (wanted > out.capacity()) out.reserve(std::min(limit, std::max(wanted, out.capacity() * 2)));
        out.resize(wanted);
        stream.next_out = out.data() + have;
        stream.avail_out = uInt(out.size() - have);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) return std::nullopt;  // stream ends early
    }
    if (result != Z_STREAM_END || out.size() != stated || stream.avail_in != 0) return std::nullopt;
    return out;
}
