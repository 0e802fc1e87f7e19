#include "game/ZipFixture.h"

#include <zlib.h>

#include <cstdint>

namespace {

void put16(std::string& out, unsigned value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::string makeZip(const std::vector<ZipMember>& members) {
    std::string body, directory;
    for (const ZipMember& m : members) {
        auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.content.data()), uInt(m.content.size())));
        auto size = std::uint32_t(m.content.size());
        unsigned flags = m.utf8Flag ? 0x800 : 0;
        std::uint32_t offset = std::uint32_t(body.size());
        put32(body, 0x04034B50);
        put16(body, 20);
        put16(body, flags);
        put16(body, 0);     // stored
        put16(body, 0);     // time
        put16(body, 0x21);  // 1980-01-01
        put32(body, crc);
        put32(body, size);
        put32(body, size);
        put16(body, unsigned(m.name.size()));
        put16(body, 0);
        body += m.name + m.content;

        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, unsigned(m.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += m.name;
    }
    std::string out = body + directory;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(members.size()));
    put16(out, unsigned(members.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, std::uint32_t(body.size()));
    put16(out, 0);
    return out;
}
