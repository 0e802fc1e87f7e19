#include "core/ConfigFormats.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes header(std::uint32_t magic, std::uint32_t length) {
    Bytes out;
    for (std::uint32_t v : {magic, length})
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    return out;
}

Bytes zlibStream(const Bytes& data) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ConfigNames, EscapingMakesTheThreeSeparatorsTheOnlyUnderscores) {
    struct Case {
        const char* account;
        const char* region;
        const char* server;
        const char* role;
        const char* stored;
    } cases[] = {
        {"acc", "电信一区", "长安城", "角色", "acc_电信一区_长安城_角色.dat"},
        {"my_acc", "r1\\r2", "s", "role", "my[#]acc_r1[$]r2_s_role.dat"},
        {"a", "r\\_x", "s_1", "r_o_le", "a_r[$][#]x_s[#]1_r[#]o[#]le.dat"},
        // 0x5C as the trail byte of a GBK character is not a backslash.
        {"\xB1\x5C", "r", "s", "t", "\xB1\x5C_r_s_t.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serverFileName(c.account, c.region, c.server, c.role), c.stored) << c.stored;
        EXPECT_EQ(unescapeConfigPart(escapeConfigPart(c.region)), c.region);
        EXPECT_EQ(unescapeConfigPart(escapeConfigPart(c.role)), c.role);
    }
}

TEST(ConfigBundle, SplitsAtTheLastSeparator) {
    const std::string stars(kBundleSeparatorLength, '*');
    struct Case {
        const char* name;
        Bytes bundle;
        std::string character;
        bool hasConfig;
        std::string config;
    } cases[] = {
        {"no separator", bytes("role"), "role", false, ""},
        {"87 stars are no separator", bytes("role" + std::string(87, '*') + "x"), "role" + std::string(87, '*') + "x",
         false, ""},
        {"empty config.dat", bytes("role" + stars), "role", true, ""},
        {"both files", bytes("role" + stars + "cfg"), "role", true, "cfg"},
        {"stars in the character file", bytes("ro" + stars + "le" + stars + "cfg"), "ro" + stars + "le", true, "cfg"},
    };
    for (const Case& c : cases) {
        SplitBundle split = splitConfigBundle(c.bundle);
        EXPECT_EQ(textOf(split.characterFile), c.character) << c.name;
        ASSERT_EQ(split.configDat.has_value(), c.hasConfig) << c.name;
        if (c.hasConfig) {
            EXPECT_EQ(textOf(*split.configDat), c.config) << c.name;
        }
    }
    EXPECT_EQ(textOf(makeConfigBundle(bytes("role"), bytes("cfg"))), "role" + stars + "cfg");
    EXPECT_EQ(textOf(makeConfigBundle(bytes("role"), std::nullopt)), "role");
}

TEST(CompressedBlob, HeaderAndDefaultLevelStream) {
    Bytes data = bytes(std::string(3000, 'a') + "tail");
    Bytes blob = packBlob(data);
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 8), (Bytes{0x0D, 0x0F, 0x3E, 0x03, 0xBC, 0x0B, 0, 0}));
    EXPECT_EQ(Bytes(blob.begin() + 8, blob.end()), zlibStream(data));
    EXPECT_EQ(unpackBlob(blob), data);

    EXPECT_EQ(packBlob({}), header(kBlobMagic, 0));
    EXPECT_EQ(unpackBlob(header(kBlobMagic, 0)), Bytes{});
}

TEST(CompressedBlob, AnythingButAWholeContainerFails) {
    Bytes data = bytes(std::string(5000, 'x') + "end");
    Bytes stream = zlibStream(data);
    struct Case {
        const char* name;
        Bytes blob;
    } cases[] = {
        {"too short", Bytes{0x0D, 0x0F, 0x3E}},
        {"another magic", concat(header(0x033E0F0E, 5003), stream)},
        {"states 4 GiB", concat(header(kBlobMagic, 0xFFFFFFFF), stream)},
        {"states just above the cap", concat(header(kBlobMagic, kMaxUnpackedSize + 1), stream)},
        {"states less than it holds", concat(header(kBlobMagic, 5002), stream)},
        {"states more than it holds", concat(header(kBlobMagic, 5004), stream)},
        {"truncated stream", concat(header(kBlobMagic, 5003), Bytes(stream.begin(), stream.end() - 6))},
        {"bytes after the stream", concat(concat(header(kBlobMagic, 5003), stream), Bytes{1, 2})},
        {"damaged stream", concat(header(kBlobMagic, 5003), Bytes(stream.size(), 0x55))},
        {"header states data but has none", header(kBlobMagic, 10)},
    };
    for (const Case& c : cases) EXPECT_FALSE(unpackBlob(c.blob).has_value()) << c.name;
}

TEST(CompressedBlob, AStreamThatInflatesBeyondItsStatedLengthStopsThere) {
    // 64 MiB of zeros compress to about 64 KiB: the stated 100 bytes bound the work.
    Bytes bomb(size_t(64) << 20, 0);
    EXPECT_FALSE(unpackBlob(concat(header(kBlobMagic, 100), zlibStream(bomb))).has_value());
}

}  // namespace

TEST(ConfigNames, APartThatWouldComeBackAsAnotherIsNeverStored) {
    struct Case {
        std::string part;
        bool stored;
    } cases[] = {
        {"r1\\r2", true},
        {"a_b", true},
        {"[$", true},
        {"$]", true},
        // Already escaped texts would be unescaped into "\" and "_": another
        // folder or another name on the way back.
        {"a[$]b", false},
        {"a[#]b", false},
        {"x\\[#]", false},
        // "[" as the trail byte of a character followed by "$]".
        {"\x81[$]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(configPartRoundTrips(c.part), c.stored) << c.part;
        EXPECT_EQ(serverFileName("acc", c.part, "s", "r").empty(), !c.stored) << c.part;
        EXPECT_EQ(serverFileName(c.part, "r", "s", "r").empty(), !c.stored) << c.part;
    }
}

TEST(CompressedBlob, TheOutputNeverHoldsMoreThanTheStatedLength) {
    // 320 KiB: growing in 64 KiB steps by resize alone doubled the buffer to 512 KiB.
    Bytes data(320 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 / 5);
    std::optional<Bytes> back = unpackBlob(packBlob(data), std::uint32_t(data.size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);
    EXPECT_LE(back->capacity(), data.size() + 1);
}
