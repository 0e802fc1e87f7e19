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
        // 电信一区, 长安城, 角色 in GBK (the core's tests also run natively, where literals stay UTF-8).
        {"acc", "\xB5\xE7\xD0\xC5\xD2\xBB\xC7\xF8", "\xB3\xA4\xB0\xB2\xB3\xC7", "\xBD\xC7\xC9\xAB",
         "acc_\xB5\xE7\xD0\xC5\xD2\xBB\xC7\xF8_\xB3\xA4\xB0\xB2\xB3\xC7_\xBD\xC7\xC9\xAB.dat"},
        {"my_acc", "r1\\r2", "s", "role", "my[#]acc_r1[$]r2_s_role.dat"},
        {"a", "r\\_x", "s_1", "r_o_le", "a_r[$][#]x_s[#]1_r[#]o[#]le.dat"},
        // 0x5C as the trail byte of a GBK character is not a backslash.
        {"\xB1\x5C", "r", "s", "t", "\xB1\x5C_r_s_t.dat"},
        // Nor is 0x5F as a trail byte an underscore: 癬 (B0 5F) stays one character.
        {"\xB0\x5F", "\xB0\x5F\\r", "s_\xB0\x5F", "\xB0\x5F", "\xB0\x5F_\xB0\x5F[$]r_s[#]\xB0\x5F_\xB0\x5F.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serverFileName(c.account, c.region, c.server, c.role), c.stored) << c.stored;
        EXPECT_EQ(unescapeConfigPart(escapeConfigPart(c.region)), c.region);
        EXPECT_EQ(unescapeConfigPart(escapeConfigPart(c.role)), c.role);
    }
}

TEST(ConfigBundle, SplitsOnlyWhereTheSeparatorCanStandAtOnePlace) {
    const std::string stars(kBundleSeparatorLength, '*');
    struct Case {
        const char* name;
        Bytes bundle;
        bool splits;
        std::string character;
        bool hasConfig;
        std::string config;
    } cases[] = {
        {"no separator", bytes("role"), true, "role", false, ""},
        {"87 stars are no separator", bytes("role" + std::string(87, '*') + "x"), true,
         "role" + std::string(87, '*') + "x", false, ""},
        {"empty config.dat", bytes("role" + stars), true, "role", true, ""},
        {"both files", bytes("role" + stars + "cfg"), true, "role", true, "cfg"},
        {"87 stars in each file", bytes(std::string(87, '*') + "r" + stars + "c" + std::string(87, '*')), true,
         std::string(87, '*') + "r", true, "c" + std::string(87, '*')},
        // The separator could stand in either run: the character file would
        // come back cut short with its rest written over config.dat.
        {"stars in the character file", bytes("ro" + stars + "le" + stars + "cfg"), false, "", false, ""},
        {"a character file of stars alone", bytes("ro" + stars + "le"), true, "ro", true, "le"},
        {"89 stars", bytes("role*" + stars + "cfg"), false, "", false, ""},
        {"nothing but 176 stars", bytes(stars + stars), false, "", false, ""},
    };
    for (const Case& c : cases) {
        std::optional<SplitBundle> split = splitConfigBundle(c.bundle);
        ASSERT_EQ(split.has_value(), c.splits) << c.name;
        if (!split) continue;
        EXPECT_EQ(textOf(split->characterFile), c.character) << c.name;
        ASSERT_EQ(split->configDat.has_value(), c.hasConfig) << c.name;
        if (c.hasConfig) {
            EXPECT_EQ(textOf(*split->configDat), c.config) << c.name;
        }
    }
    EXPECT_EQ(textOf(makeConfigBundle(bytes("role"), bytes("cfg"))), "role" + stars + "cfg");
    EXPECT_EQ(textOf(makeConfigBundle(bytes("role"), std::nullopt)), "role");
}

TEST(ConfigBundle, FilesWhoseStarsWouldMoveTheSeparatorAreNamed) {
    const std::string stars(kBundleSeparatorLength, '*');
    struct Case {
        const char* name;
        std::string character;
        std::optional<std::string> config;
        SeparatorClash clash;
    } cases[] = {
        {"plain files", "role", "cfg", SeparatorClash::None},
        {"87 stars anywhere", std::string(87, '*') + "r", "c" + std::string(87, '*'), SeparatorClash::None},
        {"stars at the ends without config.dat", "*role*", std::nullopt, SeparatorClash::None},
        {"separator in the character file", "ro" + stars + "le", "cfg", SeparatorClash::InCharacterFile},
        {"separator in a lone character file", "ro" + stars + "le", std::nullopt, SeparatorClash::InCharacterFile},
        {"separator in config.dat", "role", "c" + stars, SeparatorClash::InConfigDat},
        {"character file ending in a star", "role*", "cfg", SeparatorClash::InCharacterFile},
        {"config.dat beginning with a star", "role", "*cfg", SeparatorClash::InConfigDat},
        {"both", "ro" + stars, "*", SeparatorClash::InCharacterFile},
    };
    for (const Case& c : cases) {
        std::optional<Bytes> config = c.config ? std::optional<Bytes>(bytes(*c.config)) : std::nullopt;
        EXPECT_EQ(separatorClash(bytes(c.character), config), c.clash) << c.name;
        // What passes comes back as it went.
        std::optional<SplitBundle> split = splitConfigBundle(makeConfigBundle(bytes(c.character), config));
        EXPECT_EQ(split && textOf(split->characterFile) == c.character && split->configDat == config,
                  c.clash == SeparatorClash::None)
            << c.name;
    }
}

// 帐号, 电信一区, 长安 and 角色 in GBK.
const std::string kAccount = "\xD5\xCA\xBA\xC5", kRegion = "\xB5\xE7\xD0\xC5\xD2\xBB\xC7\xF8",
                  kServer = "\xB3\xA4\xB0\xB2", kRole = "\xBD\xC7\xC9\xAB";

struct NameCase {
    const char* name;
    std::string text;
    bool splits;
    ConfigNameParts parts;
};

void expectSplits(const NameCase& c, const std::optional<ConfigNameParts>& parts) {
    ASSERT_EQ(parts.has_value(), c.splits) << c.name;
    if (!parts) return;
    EXPECT_EQ(parts->account, c.parts.account) << c.name;
    EXPECT_EQ(parts->region, c.parts.region) << c.name;
    EXPECT_EQ(parts->server, c.parts.server) << c.name;
    EXPECT_EQ(parts->role, c.parts.role) << c.name;
}

TEST(ConfigNames, StoredNamesSplitAtOnceWhateverTheyHold) {
    const std::string longRun(8000, 'x');
    const NameCase cases[] = {
        {"plain", "acc_r_s_role.dat", true, {"acc", "r", "s", "role"}},
        {"escaped parts", "my[#]acc_r1[$]r2_srv[#]1_role.dat", true, {"my[#]acc", "r1[$]r2", "srv[#]1", "role"}},
        {"role with underscores", "acc_r_s_a_b.dat", true, {"acc", "r", "s", "a_b"}},
        {"any case of .dat", "acc_r_s_role.DaT", true, {"acc", "r", "s", "role"}},
        {"role ending in .dat", "acc_r_s_x.dat.dat", true, {"acc", "r", "s", "x.dat"}},
        // GBK bytes written out: natively the literals would be UTF-8.
        {"GBK", kAccount + "_" + kRegion + "_" + kServer + "_" + kRole + ".dat", true,
         {kAccount, kRegion, kServer, kRole}},
        // 0x5F as the trail byte of a character is no separator.
        {"trail byte 5F", "a\x81\x5F_r_s_t.dat", true, {"a\x81\x5F", "r", "s", "t"}},
        {"too few parts", "acc_r_s.dat", false, {}},
        {"not .dat", "acc_r_s_role.txt", false, {}},
        {".dat not at the end", "acc_r_s_role.dat.bak", false, {}},
        {"no .dat at all", "acc_r_s_role", false, {}},
        {"only .dat", ".dat", false, {}},
        {"empty account", "_r_s_role.dat", false, {}},
        {"empty region", "acc__s_role.dat", false, {}},
        {"empty role", "acc_r_s_.dat", false, {}},
        {"300 underscores", std::string(300, '_') + ".dat", false, {}},
        {"300 underscores after the account", "a" + std::string(300, '_') + "x.dat", false, {}},
        {"300 underscores after the server", "a_r_s" + std::string(300, '_') + "x.dat", true,
         {"a", "r", "s", std::string(299, '_') + "x"}},
        {"underscores in the role", "a_r_s_" + std::string(200, '_') + ".dat", true, {"a", "r", "s", std::string(200, '_')}},
        {"8,000 characters", "acc_zone_srv_" + longRun + ".dat", false, {}},
        {"8,000 characters without .dat", "acc_zone_srv_" + longRun, false, {}},
        {"just at the limit", "a_r_s_" + std::string(kMaxStoredNameLength - 10, 'x') + ".dat", true,
         {"a", "r", "s", std::string(kMaxStoredNameLength - 10, 'x')}},
        {"one past the limit", "a_r_s_" + std::string(kMaxStoredNameLength - 9, 'x') + ".dat", false, {}},
    };
    for (const NameCase& c : cases) expectSplits(c, splitStoredName(c.text));
}

TEST(ConfigNames, CharacterPathsBelowUserdata) {
    const NameCase cases[] = {
        {"usual", "acc\\r1\\s1_role1.dat", true, {"acc", "r1", "s1", "role1"}},
        {"two region levels", "acc\\r1\\r2\\s2_role2.dat", true, {"acc", "r1\\r2", "s2", "role2"}},
        {"underscore in the folders", "my_acc\\r_1\\s3_role3.dat", true, {"my_acc", "r_1", "s3", "role3"}},
        {"capitals", "Acc\\R1\\S1_Role1.DAT", true, {"Acc", "R1", "S1", "Role1"}},
        {"GBK with trail byte 5C", "\xB1\x5C\\" + kRegion + "\\" + kServer + "_" + kRole + ".dat", true,
         {"\xB1\x5C", kRegion, kServer, kRole}},
        // A folder named userdata inside the game's own is only a folder.
        {"userdata as an account", "userdata\\JX3\\s_role.dat", true, {"userdata", "JX3", "s", "role"}},
        {"two underscores in the name", "acc\\r1\\s1_role_x.dat", false, {}},
        {"no underscore", "acc\\r1\\role.dat", false, {}},
        {"empty server", "acc\\r1\\_role.dat", false, {}},
        {"empty role", "acc\\r1\\s_.dat", false, {}},
        {"no region", "acc\\s_role.dat", false, {}},
        {"loose file", "s_role.dat", false, {}},
        {"not .dat", "acc\\r\\s_role.txt", false, {}},
        {"empty component", "acc\\\\r\\s_role.dat", false, {}},
        {"longer than a path", "acc\\" + std::string(kMaxConfigPathLength, 'r') + "\\s_role.dat", false, {}},
        {"8,000 backslashes", std::string(8000, '\\') + "s_role.dat", false, {}},
    };
    for (const NameCase& c : cases) expectSplits(c, splitCharacterPath(c.text));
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

// The cap is the largest size accepted, whether the caller's or the default.
TEST(CompressedBlob, TheCapIsTheLargestSizeAccepted) {
    struct Case {
        size_t size;
        std::uint32_t cap;
        bool accepted;
    } cases[] = {
        {100, 100, true},
        {101, 100, false},
        {0, 0, true},
        {1, 0, false},
        {kMaxUnpackedSize, kMaxUnpackedSize, true},
        {size_t(kMaxUnpackedSize) + 1, kMaxUnpackedSize, false},
    };
    for (const Case& c : cases) {
        Bytes data(c.size, 'q');
        std::optional<Bytes> back = unpackBlob(packBlob(data), c.cap);
        EXPECT_EQ(back.has_value(), c.accepted) << c.size << " with a cap of " << c.cap;
        if (back) {
            EXPECT_EQ(back->size(), c.size);
        }
    }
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
        // "[" as the trail byte of a character (81 5B) followed by "$]" or "#]"
        // is no escape: it comes back as it went.
        {"\x81[$]", true},
        {"\x81[#]", true},
        {"\x81[$][$]", false},
        // Half a character at the end would make the separator after it its trail byte.
        {"\xB3\xA4\xB0", false},
        {"\x81", false},
        {"\xB3\xA4", true},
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
