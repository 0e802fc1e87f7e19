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

// The numbered keys a server writes, with "num" and gaps as manifests really
// carry them: a key left out must hide none of the keys after it, and a count
// far beyond the keys must not become the loop.
TEST(ManifestNumberedKeys, EveryPresentKeyUpToNumInOrder) {
    struct Case {
        const char* name;
        std::string section;
        std::vector<std::string> files;
    } cases[] = {
        {"gapOfTwo", "num=4\r\nFoo1=Foo\\a.lua\r\nFoo4=Foo\\info.ini\r\n", {"Foo\\a.lua", "Foo\\info.ini"}},
        {"onlyTheLast", "num=5\r\nFoo5=Foo\\e.lua\r\n", {"Foo\\e.lua"}},
        {"writtenOutOfOrder", "num=3\r\nFoo3=Foo\\c.lua\r\nFoo1=Foo\\a.lua\r\nFoo2=Foo\\b.lua\r\n",
         {"Foo\\a.lua", "Foo\\b.lua", "Foo\\c.lua"}},
        {"beyondNumIgnored", "num=1\r\nFoo1=Foo\\a.lua\r\nFoo2=Foo\\b.lua\r\n", {"Foo\\a.lua"}},
        {"noNum", "Foo1=Foo\\a.lua\r\n", {}},
        {"hugeNum", "num=2147483647\r\nFoo2147483647=Foo\\z.lua\r\nFoo3=Foo\\c.lua\r\n", {"Foo\\c.lua", "Foo\\z.lua"}},
        {"otherSpellingsOfANumber", "num=9\r\nFoo01=Foo\\x.lua\r\nFoo+2=Foo\\y.lua\r\nFoo0=Foo\\w.lua\r\n"
                                    "Foo3x=Foo\\v.lua\r\nFoo=Foo\\u.lua\r\nFoo9=Foo\\i.lua\r\n", {"Foo\\i.lua"}},
        {"unsafeLeftOut", "num=3\r\nFoo1=..\\x.lua\r\nFoo2=\r\nFoo3=Foo\\c.lua\r\n", {"Foo\\c.lua"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniText document;
        document.loadText("[Foo]\r\n" + c.section);
        EXPECT_EQ(pluginFiles(document, "Foo"), c.files);
        // The deletion list walks its keys by the same rule.
        std::string deletion = c.section;
        for (size_t at = 0; (at = deletion.find("Foo", at)) != std::string::npos;) {
            bool key = at == 0 || deletion[at - 1] == '\n';
            deletion.replace(at, 3, key ? "DelFile" : "Old");
            at += key ? 7 : 3;
        }
        IniText deletions;
        deletions.loadText("[DeleteFile]\r\n" + deletion);
        std::vector<std::string> expected;
        for (std::string f : c.files) expected.push_back("Old" + f.substr(3));
        EXPECT_EQ(readDeleteList(deletions), expected);
    }
}
