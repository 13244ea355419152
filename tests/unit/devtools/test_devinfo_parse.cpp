// The device output parser against answers shaped like captured adb and
// fastboot output (CR LF and LF endings, daemon and timing chatter), the
// marker helpers it is built from, the half-width mapping, the Huawei serial
// date rule, and hostile input: broken GBK, huge and binary outputs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "devtools/devinfo_parse.h"
#include "ui/text_wide.h"

namespace {
// GBK bytes of a UTF-8 literal, through the program's own conversions.
std::string G(const char* utf8) { return Text_FromWide(Text_ToWide(utf8, CP_UTF8)); }

// The same answer with LF line ends, as some builds of the tools write it.
std::string Lf(std::string crlf)
{
    // Every CR is dropped, not only those before an LF, so a CR LF answer turns into the same
    // lines with LF endings.
    std::string out;
    for (char c : crlf)
        if (c != '\r') out.push_back(c);
    return out;
}

// One captured tool answer and the single string the parser must return for it; name tags any
// failing expectation.
struct ParseCase {
    const char* name;
    // A std::string, since several cases are built at run time through G and others hold raw bytes
    // that are not valid GBK.
    std::string output;
    // An empty value means the answer has nothing to report, as with chatter only, a null answer
    // or a missing model.
    std::string value;
};
}  // namespace

TEST(DevInfoParse, CapturedAnswersGiveTheirValue)
{
    // Traced examples of the expected rules: timing and status lines go; a device list gives the
    // serial before its tab, the first one when two are listed; "product: kona" gives kona; a lock
    // state line wins over other bootloader lines and comes back lower case; plain lines that
    // survive come back whole, each ending in CR LF.
    const ParseCase cases[] = {
        {"vivo device-name", "(bootloader) PD2034F_EX_A_6.70.5\r\nOKAY [  0.002s]\r\nFinished. Total time: 0.004s\r\n",
         "PD2034F_EX_A_6.70.5"},
        {"fastboot devices", "9A3B7C21\tfastboot\r\n", "9A3B7C21"},
        {"fastboot devices, two phones", "9A3B7C21\tfastboot\r\nQLF7N19A05\tfastboot\r\n", "9A3B7C21"},
        {"adb devices in sideload after a daemon start",
         "* daemon not running; starting now at tcp:5037\r\n* daemon started successfully\r\n"
         "List of devices attached\r\n5c3f9a2e\tsideload\r\n\r\n",
         "5c3f9a2e"},
        {"adb devices after a server restart",
         "adb server version (41) doesn't match this client (40); killing...\r\n* daemon started successfully\r\n"
         "List of devices attached\r\n5c3f9a2e\tsideload\r\n\r\n",
         "5c3f9a2e"},
        {"Xiaomi getdevice", "cepheus\r\n", "cepheus\r\n"},
        {"adb devices in recovery", "List of devices attached\r\nabc123ef\trecovery\r\n\r\n", "abc123ef"},
        {"getvar", "product: kona\r\nFinished. Total time: 0.001s\r\n", "kona"},
        {"getvar after waiting", "< waiting for any device >\r\nvendorcountry: hw/cn\r\nFinished. Total time: 0.001s\r\n",
         "hw/cn"},
        {"getvar of an older tool", "product: kona\r\nfinished. total time: 0.001s\r\n", "kona"},
        {"Huawei product model",
         "(bootloader) ELS-AN00\r\nOKAY [  0.010s]\r\nFinished. Total time: 0.011s\r\n", "ELS-AN00"},
        {"Huawei build number",
         "(bootloader) :ELS-AN00 102.0.0.168(C00E160R6P2)\r\nOKAY [  0.012s]\r\nFinished. Total time: 0.012s\r\n",
         "ELS-AN00 102.0.0.168(C00E160R6P2)"},
        {"INFO prefix", "(bootloader) INFOversion-baseband: 21C20B388S000C000\r\nOKAY [  0.003s]\r\n",
         "version-baseband: 21C20B388S000C000"},
        {"HUAWEI prefix", "(bootloader) HUAWEI ELS-AN00\r\nOKAY [  0.003s]\r\n", "ELS-AN00"},
        {"bootinfo unlocked", "(bootloader) unlocked\r\nOKAY [  0.001s]\r\nFinished. Total time: 0.001s\r\n", "unlocked"},
        {"lock state wins over bootloader lines",
         "(bootloader) Verity mode: true\r\n(bootloader) Lock State: UNLOCKED\r\n(bootloader) Charger screen: false\r\n"
         "OKAY [  0.004s]\r\n",
         "unlocked"},
        {"lock state locked", "(bootloader) Lock State: LOCKED\r\nOKAY [  0.004s]\r\n", "locked"},
        {"lock state sentence, unlock", "(bootloader) Lock state is unlock\r\nOKAY [  0.001s]\r\n", "unlocked"},
        {"lock state sentence, lock", "(bootloader) Lock state is lock\r\nOKAY [  0.001s]\r\n", "locked"},
        {"device style", "(bootloader) Device style: MT6765V/WB\r\n(bootloader) serialno: 9A3B\r\nOKAY [  0.001s]\r\n",
         "MT6765V/WB"},
        {"device style without a line end is read after the clean-up", "Device style: MT6765", "MT6765"},
        {"no devicemodel", "(bootloader) NO DEVICEMODEL\r\nOKAY [  0.001s]\r\nFinished. Total time: 0.001s\r\n", ""},
        {"null answer", "(bootloader) <null>\r\nOKAY [  0.001s]\r\n", ""},
        {"only chatter", "< waiting for any device >\r\nOKAY [  0.001s]\r\nFinished. Total time: 0.001s\r\n", ""},
        {"empty", "", ""},
        {"begins with devices", "devices attached here\r\n", ""},
        {"two plain lines keep their line ends", "cepheus\r\nV12.5.1.0.QFACNXM\r\n", "cepheus\r\nV12.5.1.0.QFACNXM\r\n"},
        {"a plain line without its end gets one", "cepheus", "cepheus\r\n"},
        {"tab inside a value", "(bootloader) ELS-AN00\t102.0.0.168\r\nOKAY [  0.001s]\r\n", "ELS-AN00 102.0.0.168"},
        {"full-width value", G(u8"(bootloader) ＡＢＣ１２３\r\nOKAY [  0.001s]\r\n"), "ABC123"},
        {"full-width spaces around", G(u8"(bootloader)　ＰＤ２０３４Ｆ　\r\n"), "PD2034F"},
        {"full-width backslash", G(u8"(bootloader) hw＼cn\r\n"), "hw\\cn"},
        {"Chinese value", G(u8"(bootloader) 华为 ELS-AN00\r\nOKAY [  0.001s]\r\n"), G(u8"华为 ELS-AN00")},
        {"truncated lead byte at the end", "(bootloader) PD2034F\xB5", "PD2034F\xB5"},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(c.value, DevInfo_ParseOutput(c.output)) << c.name;
        // The kept lines come back with CR LF whichever ending the tool wrote.
        EXPECT_EQ(c.value, DevInfo_ParseOutput(Lf(c.output))) << c.name << " (LF endings)";
    }
}

TEST(DevInfoParse, RemoveLinesWithDropsBlankAndMarkedLines)
{
    // The full-width space line in the first case counts as blank, so blankness is judged beyond
    // ASCII spaces.
    const std::string fs = "　";  // full-width space
    struct Case {
        // m1 to m5 are the five markers; empty ones drop nothing, and matching is case-sensitive,
        // as "okay stays" shows.
        std::string text, m1, m2, m3, m4, m5, kept;
    } cases[] = {
        {"a\r\n\r\n  \r\n" + fs + " \r\nb", "", "", "", "", "", "a\r\nb\r\n"},
        {"keep\r\ndrop OKAY\r\nFAILED x\r\nlast", "OKAY", "FAILED", "", "", "", "keep\r\nlast\r\n"},
        {"okay stays\r\nOKAY goes\r\n", "OKAY", "", "", "", "", "okay stays\r\n"},
        {"one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix", "one", "two", "three", "four", "five", "six\r\n"},
        {"line\ttab\r\n", "", "", "", "", "", "line\ttab\r\n"},
        {" padded \r\n", "", "", "", "", "", " padded \r\n"},
        {"mixed\nends\r\nhere\n", "", "", "", "", "", "mixed\r\nends\r\nhere\r\n"},
        {"cr kept inside\r\r\n", "", "", "", "", "", "cr kept inside\r\r\n"},
        {"", "x", "", "", "", "", ""},
        {"\r\n\n\r\n", "", "", "", "", "", ""},
    };
    // Kept lines end in CR LF whatever ending they had, a CR in front of CR LF stays as content,
    // tabs and padding inside a kept line stay, and input of blank lines alone gives an empty
    // string.
    for (const Case& c : cases)
        EXPECT_EQ(c.kept, Text_RemoveLinesWith(c.text, c.m1, c.m2, c.m3, c.m4, c.m5)) << c.text;
}

TEST(DevInfoParse, BetweenMarkersFollowsItsFlags)
{
    struct Case {
        std::string text, start, end;
        // Offset where the search for the start marker begins: -3 acts as 0 and still finds " "
        // between ":" and "1", while 99 finds nothing, so only whole can return the text.
        int pos;
        // include keeps both markers in the result, whole returns the entire text when a marker is
        // not found, and ignoreCase compares markers without ASCII case.
        bool include, whole, ignoreCase;
        std::string result;
    } cases[] = {
        {"a: 1\r\nb: 2\r\n", ":", "\r\n", 0, false, false, false, " 1"},
        {"a: 1\r\nb: 2\r\n", ":", "\r\n", 5, false, false, false, " 2"},
        {"a: 1\r\nb: 2\r\n", ":", "\r\n", 1, true, false, false, ": 1\r\n"},
        {"a: 1\r\nb: 2\r\n", "#", "\r\n", 0, false, false, false, ""},
        {"a: 1\r\nb: 2\r\n", "#", "\r\n", 0, false, true, false, "a: 1\r\nb: 2\r\n"},
        {"a: 1", ":", "\r\n", 0, false, false, false, ""},
        {"a: 1", ":", "\r\n", 0, false, true, false, "a: 1"},
        {"x]y[z", "[", "]", 0, false, false, false, ""},  // the end only in front of the start
        {"Serial: AB", "serial:", "B", 0, false, false, true, " A"},
        {"Serial: AB", "serial:", "B", 0, false, false, false, ""},
        {"a: 1", ":", "1", 99, false, true, false, "a: 1"},
        {"a: 1", ":", "1", -3, false, false, false, " "},
        {"a: 1", "", "1", 0, false, false, false, ""},
        {"", ":", "1", 0, false, true, false, ""},
    };
    // An end marker found only in front of the start, or an empty start marker, gives an empty
    // result unless whole is set.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Text_BetweenMarkers(c.text, c.start, c.end, c.pos, c.include, c.whole, c.ignoreCase))
            << c.text << " / " << c.start << " / " << c.pos;
}

TEST(DevInfoParse, LeftOfMarkerFollowsItsFlags)
{
    struct Case {
        std::string text, marker;
        bool include, whole, ignoreCase;
        // include keeps the marker but drops what follows it, as "9A3B\tfastboot" shows.
        std::string result;
    } cases[] = {
        {"9A3B\tfastboot\r\n", "fastboot", false, false, false, "9A3B\t"},
        {"9A3B\tfastboot\r\n", "fastboot", true, false, false, "9A3B\tfastboot"},
        {"9A3B\tFASTBOOT", "fastboot", false, false, true, "9A3B\t"},
        {"9A3B\tFASTBOOT", "fastboot", false, false, false, ""},
        {"9A3B\tFASTBOOT", "fastboot", false, true, false, "9A3B\tFASTBOOT"},
        {"fastboot first", "fastboot", false, false, false, ""},
        {"fastboot first", "fastboot", false, true, false, "fastboot first"},
        {"anything", "", false, false, false, "anything"},
    };
    // A marker at offset 0 acts like a missing one: empty, or the whole text when whole is set; an
    // empty marker returns the text unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Text_LeftOfMarker(c.text, c.marker, c.include, c.whole, c.ignoreCase))
            << c.text << " / " << c.marker;
}

TEST(DevInfoParse, MarkersNeverMatchInsideATwoByteCharacter)
{
    // B0 41 is one GBK character whose second byte reads as "A".
    const std::string text = "x癆BC ABC";
    // The search steps over whole characters, so the ABC starting inside the two-byte character is
    // skipped and the later ABC is the match.
    EXPECT_EQ("x癆BC ", Text_LeftOfMarker(text, "ABC"));
    // 81 61: a character whose second byte is "a"; case folding must not touch it.
    EXPECT_EQ("", Text_LeftOfMarker("乤", "A", false, false, true));
    // With case folding on, the trail byte is not taken for "A"; the lone "a" after "b" is, so
    // only the text before it comes back.
    EXPECT_EQ("乤b", Text_LeftOfMarker("乤ba", "A", false, false, true));
    // 3A cannot be a second byte, so B0 stands alone and its colon counts.
    EXPECT_EQ("癆: 1", Text_BetweenMarkers("\xB0\x3A" "\xB0\x41: 1\r\n", ":", "\r\n"));
}

TEST(DevInfoParse, HalfWidthMapsOnlyTheFullWidthForms)
{
    struct Case {
        std::string text, result;
    } cases[] = {
        {G(u8"ＡＢＣ１２３"), "ABC123"},
        {G(u8"ｐｄ２０３４ｆ＿ＥＸ"), "pd2034f_EX"},
        {G(u8"　ａ　"), " a "},
        {G(u8"Ｃ：＼ｔｏｏｌｓ"), "C:\\tools"},
        {G(u8"（ＯＫ）！"), "(OK)!"},
        {G(u8"设备名称：ＡＢ"), G(u8"设备名称") + ":AB"},
        {G(u8"句号。片假名カ"), G(u8"句号。片假名カ")},  // no ASCII twin: unchanged, not "?"
        {"plain ascii\r\n", "plain ascii\r\n"},
        {"\xA3\xC1\xA3", "A\xA3"},       // a lead byte cut off at the end stays
        {"\x81\r\n\xFF\x80", "\x81\r\n\xFF\x80"},  // bytes outside GBK stay, line end included
        {"", ""},
    };
    // Full-width ASCII forms and the full-width space become single ASCII bytes, other GBK
    // characters keep their two bytes, and bytes that form no GBK character pass through as they
    // are.
    for (const Case& c : cases) EXPECT_EQ(c.result, Text_ToHalfWidth(c.text)) << c.text;
}

TEST(DevInfoParse, HuaweiSerialToDate)
{
    struct Case {
        const char* serial;
        // An empty date means no date: a year past 2021, a month outside 1 to 9 and A to C, a
        // lower-case month, a day of 00, over 31 or holding a letter, or fewer than ten
        // characters.
        std::string date;
    } cases[] = {
        {"QLF7N19A05003215", G(u8"2019年10月5日")},
        {"QLF7NL1315003215", G(u8"2021年3月15日")},
        {"QLF7N21C31", G(u8"2021年12月31日")},
        {"QLF7N00101", G(u8"2000年1月1日")},
        {"QLF7N1A105", G(u8"2001年1月5日")},  // "1A" reads as 1
        {"QLF7NX9101", ""},                  // 2029 is past 2021
        {"QLF7NX1101", G(u8"2021年1月1日")},
        {"QLF7NXX101", G(u8"2020年1月1日")},  // a letter reads as 0
        {"QLF7NX2A05", ""},                  // 2022
        {"QLF7N22A05", ""},                  // 2022
        {"QLF7N19D05", ""},                  // no thirteenth month
        {"QLF7N19a05", ""},                  // months are upper case
        {"QLF7N19A32", ""},
        {"QLF7N19A00", ""},
        {"QLF7N19A5X", ""},
        {"0LF7N19A05", ""},
        {"QLF7N19A0", ""},                   // day cut short
        {"QLF7N", ""},
        {"", ""},
    };
    // Worked example: in QLF7N21C31 characters 6 and 7 give the year 2021, character 8 the month C
    // as 12, and characters 9 and 10 the day 31; anything after the tenth character is ignored, as
    // the 16-character serials show.
    for (const Case& c : cases) EXPECT_EQ(c.date, Huawei_SerialToDate(c.serial)) << c.serial;
}

TEST(DevInfoParse, HugeAndBrokenOutputsStaySafe)
{
    // A megabyte of waiting chatter with the answer at the end.
    std::string chatter;
    while (chatter.size() < (1u << 20)) chatter += "< waiting for any device >\r\n";
    // A megabyte of dropped lines in front of the answer must not hide it, and the same chatter
    // alone must give nothing.
    EXPECT_EQ("kona", DevInfo_ParseOutput(chatter + "product: kona\r\nFinished. Total time: 0.001s\r\n"));
    EXPECT_EQ("", DevInfo_ParseOutput(chatter));
    // A megabyte on one line, no marker: every byte comes back with one line end.
    std::string line(1u << 20, 'x');
    // One marker-free line of a megabyte comes back whole with one CR LF added, so the result is
    // not cut at this size.
    EXPECT_EQ(line + "\r\n", DevInfo_ParseOutput(line));

    // Soup of output pieces, broken GBK and random bytes (fixed seed): no
    // crash, and the results keep their shape.
    const std::string pieces[] = {"OKAY [  0.001s]", ":", "\r\n", "\n", "\r", "\xB0", "Ａ", "　",
                                  "(bootloader) ", "\t", " ", "x", "\x81", "Lock State: LOCKED", "sideload",
                                  "Device style:", "\xFF"};
    // A fixed seed builds the same 300 soups on every run, so a failing round number names an
    // input that can be rebuilt.
    uint32_t seed = 12345;
    // One linear congruential step on 32 bits; keeping the high 16 bits leaves every r below
    // 65536.
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 300; ++round) {
        std::string soup;
        for (int i = 0; i < 120; ++i) {
            uint32_t r = next();
            // One draw in four appends a raw byte taken from bits 4 to 11 of r; the other draws
            // pick one of the 17 pieces by r modulo 17.
            if (r % 4 == 0)
                soup.push_back(static_cast<char>(r >> 4));
            else
                soup += pieces[r % (sizeof pieces / sizeof pieces[0])];
        }
        // Only two markers are passed, so the other three take their declared defaults.
        std::string kept = Text_RemoveLinesWith(soup, "OKAY", "sideload");
        // The empty check comes first, since an empty result has no last two bytes to compare.
        ASSERT_TRUE(kept.empty() || kept.compare(kept.size() - 2, 2, "\r\n") == 0) << round;
        EXPECT_EQ(std::string::npos, kept.find("\r\n\r\n")) << round;
        // A doubled LF is refused too, so blank lines written with LF endings are dropped as well.
        EXPECT_EQ(std::string::npos, kept.find("\n\n")) << round;
        std::string value = DevInfo_ParseOutput(soup);
        // Tabs inside a value become spaces and surrounding spaces are trimmed, as the tab and
        // full-width cases above expect, so neither may show up here.
        EXPECT_EQ(std::string::npos, value.find('\t')) << round;
        if (!value.empty()) {
            EXPECT_NE(' ', value.front()) << round;
        }
        // The start offset grows with the round and include alternates; a result can never be
        // longer than the soup it comes from.
        std::string between = Text_BetweenMarkers(soup, ":", "\r\n", round, round % 2 == 0, false, true);
        EXPECT_LE(between.size(), soup.size());
        std::string left = Text_LeftOfMarker(soup, "x", round % 3 == 0, false, true);
        // Whatever the flags, the left part must be a prefix of the soup.
        EXPECT_EQ(0, soup.compare(0, left.size(), left)) << round;
        // Prefixes of 0 to 13 characters cover the too-short serials; any date that does come back
        // must begin with "20".
        std::string date = Huawei_SerialToDate(soup.substr(0, static_cast<size_t>(round % 14)));
        EXPECT_TRUE(date.empty() || date.compare(0, 2, "20") == 0) << round;
    }
}
