#include "core/Manifest.h"
#include "core/Url.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* name;
    std::string local, online;
    PluginState expected;
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class Comparison : public testing::TestWithParam<VersionCase> {};

TEST_P(Comparison, DecimalNumbersNotDottedComponents) {
    const VersionCase& c = GetParam();
    PluginList online{{"n", c.online, "", "", "P", NotInstalled}, {"m", "1", "", "", "Q", NotInstalled}};
    PluginList local{{"n", c.local, "", "", "P", NotInstalled}};
    compareWithLocal(online, local);
    EXPECT_EQ(online[0].state, c.expected);
    EXPECT_EQ(online[1].state, NotInstalled);
}

INSTANTIATE_TEST_SUITE_P(Cases, Comparison,
                         testing::Values(VersionCase{"tenthsNotComponents", "1.10", "1.9", Outdated},
                                         VersionCase{"sameNumber", "2", "2.0", UpToDate},
                                         VersionCase{"emptyAgainstHalf", "", "0.5", Outdated},
                                         VersionCase{"emptyAgainstZero", "", "0", UpToDate},
                                         VersionCase{"localHigher", "1.5", "1.2", UpToDate},
                                         VersionCase{"threeParts", "1.2.3", "1.25", Outdated},
                                         VersionCase{"blanksAndExponent", " 1e1", "9.5", UpToDate},
                                         // Only the decimal form is read: hexadecimal, infinities
                                         // and NaN count as 0 and never decide by accident.
                                         VersionCase{"hexLocalReadsZero", "0x10", "1", Outdated},
                                         VersionCase{"hexOnlineReadsZero", "1", "0x10", UpToDate},
                                         VersionCase{"nanLocal", "-nan", "0.5", Outdated},
                                         VersionCase{"nanOnline", "-1", "+NAN", Outdated},
                                         VersionCase{"infinityLocal", "+inf", "2", Outdated},
                                         VersionCase{"infinityOnline", "2", "+INFINITY", UpToDate},
                                         VersionCase{"bareExponentMark", "1e", "1.5", Outdated},
                                         VersionCase{"overflowBothSides", "1e999", "1e999", UpToDate},
                                         VersionCase{"overflowOnline", "5", "1e999", Outdated}),
                         CaseName());

TEST(ManifestText, LineEndsMarkerAndSectionSyntax) {
    EXPECT_EQ(textOf(repairLineEnds(bytesOf("\na\nb\r\nc\n"))), "\na\r\nb\r\nc\r\n");
    EXPECT_TRUE(hasManifestMarker("x \xBD\xF5\xBA\xAF y"));
    EXPECT_FALSE(hasManifestMarker("<html>"));
    IniText ini;
    ini.loadText(textOf(repairLineEnds(bytesOf("[interface\nA=1/2/3/4\n"))));
    EXPECT_EQ(ini.get("interfac", "A"), "1/2/3/4");
    EXPECT_EQ(hostOfUrl("http://Dl.Example.com:8080/Plugin/"), "Dl.Example.com");
    EXPECT_EQ(hostOfUrl("http://127.0.0.2/Interface/a.lua"), "127.0.0.2");
    EXPECT_EQ(hostOfUrl("https://h/x"), "");
    EXPECT_EQ(toUrlPath("http://h/Interface/A\\b\\c.lua"), "http://h/Interface/A/b/c.lua");
    EXPECT_EQ(toUrlPath("\x95\x5C\\a.lua"), "\x95\x5C/a.lua");  // the trail byte stays
    // A host of any length is found without recursion (a regex overflowed the stack).
    std::string longHost(20000, 'a');
    EXPECT_EQ(hostOfUrl("http://" + longHost + "/x"), longHost);
    EXPECT_EQ(hostOfUrl("see http://h_x/ and http://good.host/"), "good.host");
}

}  // namespace
