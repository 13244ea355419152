// Response cipher and envelope: round trips, the form-safe alphabet, expiry and
// the server clock offset, tampering, truncation and a reference vector.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <set>
#include <utility>
#include <string>

#include "service/authcode.h"
#include "service/envelope.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "service/unix_time.h"
#include "settings.h"

namespace {

class Authcode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(JsonGlobals_Create());
        SetOffset(0);
    }
    void TearDown() override { g_jsonInit->Clear(); }
    static void SetOffset(int64_t seconds) {
        JsonDoc init;
        std::string body = "{\"status\":200,\"msg\":\"\",\"data\":{\"offset\":" + std::to_string(seconds) + "}}";
        ASSERT_TRUE(init.Parse(body.c_str()));
        g_jsonInit->SwapRoot(init);
    }
    static std::string Enc(const std::string& text, int expiry = 0, const char* key = Settings_ResponseKey()) {
        return Authcode_Apply(text, AUTHCODE_ENCRYPT, key, expiry);
    }
    static std::string Dec(const std::string& text, const char* key = Settings_ResponseKey()) {
        return Authcode_Apply(text, AUTHCODE_DECRYPT, key);
    }
};

TEST_F(Authcode, AsciiRoundTripAndFreshPrefixes) {
    const std::string text = R"({"status":200,"list":[1,2,3]})";
    // The prefix follows the system time: texts made at different moments
    // differ (four hex digits may repeat by chance, so take a few).
    std::set<std::string> made;
    for (int i = 0; i < 4; ++i) {
        std::string c = Enc(text);
        EXPECT_EQ(Dec(c), text);
        made.insert(c);
        Sleep(20);
    }
    EXPECT_GE(made.size(), 2u);
    EXPECT_EQ(Dec(Enc("")), "");
}

TEST_F(Authcode, ReferenceVectorFromTheServiceSide) {
    // Made by the service's own implementation with the prefix "1a2b" and no expiry.
    const char* key = "k3y-for-the-vector!";
    EXPECT_EQ(Dec("1a2bwv8gVkhCnSvzy64SXnMjKPXpCtnEyL08qwIQmyoB9SC7[c]B[a]euJ6Q5O6hEoeNN2k", key),
              "{\"list\":[\"中文\",1]}");
    EXPECT_EQ(Dec("1a2bwv8gVkhCnSvzy6BBXHJ3IKexWdvAxOtp[c]FMT", key), "x");
    // The three forms are restored before anything else.
    EXPECT_EQ(Dec("1a2bwv8gVkhCnSvzy6BBXHJ3IKexWdvAxOtp/FMT", key), "x");
    EXPECT_EQ(Dec("1a2bwv8gVkhCnSvzy6BBXHJ3IKexWdvAxOtp[c]FMT", "another-key-of-19ch"), "");
}

TEST_F(Authcode, RandomRoundTripsUseOnlyFormSafeCharacters) {
    std::mt19937 rng(4211008);
    for (int round = 0; round < 300; ++round) {
        std::string key;
        for (int i = 0; i < 19; ++i)
            key += static_cast<char>(0x21 + rng() % 94);
        // UTF-8 text as the server sends it: ASCII, Chinese, control characters.
        std::wstring wide;
        size_t len = rng() % 200;
        for (size_t i = 0; i < len; ++i) {
            switch (rng() % 3) {
            case 0: wide += static_cast<wchar_t>(0x20 + rng() % 95); break;
            case 1: wide += static_cast<wchar_t>(0x4E00 + rng() % 0x5000); break;
            default: wide += static_cast<wchar_t>(1 + rng() % 31); break;
            }
        }
        int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
        std::string utf8(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
        int expiry = rng() % 2 ? 0 : 60 + static_cast<int>(rng() % 100000);
        std::string c = Enc(utf8, expiry, key.c_str());
        ASSERT_EQ(c.find_first_of("+&/="), std::string::npos) << c;
        for (char ch : c)
            ASSERT_TRUE(ch > 0x20 && ch < 0x7F);
        EXPECT_EQ(Dec(c, key.c_str()), Text_Utf8ToAnsi(utf8)) << round;
    }
}

TEST_F(Authcode, EncryptCarriesGbkBytesUnconverted) {
    // The device-info upload is GBK: decrypting reads UTF-8, so the GBK bytes of
    // "中文" come back unchanged only through a UTF-8 reading of the same bytes.
    std::string gbk = "中文";
    std::string c = Enc(gbk);
    EXPECT_EQ(Dec(c), Text_Utf8ToAnsi(gbk));
    EXPECT_EQ(Dec(Enc(u8"中文")), gbk);  // the same text as UTF-8
}

TEST_F(Authcode, ExpiryAgainstTheCorrectedClock) {
    // A stamp of now + 30 is good below the 30th second and refused from it on.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string before = Time_UnixText(0);
        std::string c = Enc("payload", 30);
        SetOffset(29);
        std::string at29 = Dec(c);
        SetOffset(30);
        std::string at30 = Dec(c);
        SetOffset(-100000);
        std::string early = Dec(c);
        SetOffset(0);
        if (Time_UnixText(0) != before)
            continue;  // the second changed in between: try again
        EXPECT_EQ(at29, "payload");
        EXPECT_EQ(at30, "");
        EXPECT_EQ(early, "payload");
        // No expiry: never refused, whatever the offset.
        std::string forever = Enc("payload");
        SetOffset(400000000);
        EXPECT_EQ(Dec(forever), "payload");
        return;
    }
    FAIL() << "the clock kept changing second";
}

TEST_F(Authcode, OffsetMovesTheEncryptStamp) {
    SetOffset(-1000);
    std::string c = Enc("x", 30);
    SetOffset(0);
    EXPECT_EQ(Dec(c), "");  // stamped 970 seconds in the past of the true clock
}

TEST_F(Authcode, TamperedTruncatedAndShortTextsGiveNothing) {
    const std::string text = "{\"a\":\"tamper me\"}";
    std::string c = Enc(text);
    // Every change of one Base64 character that falls on the check value or the
    // message breaks the check (the expiry digits are not covered). Characters
    // from the 15th on carry only bits of byte 10 onward; the last one may carry
    // unused bits.
    std::string b64 = c.substr(4);
    for (auto [from, to] : {std::pair{"[a]", "+"}, std::pair{"[c]", "/"}})
        for (size_t at; (at = b64.find(from)) != std::string::npos;)
            b64.replace(at, 3, to);
    EXPECT_EQ(Dec(c.substr(0, 4) + b64), text);
    for (size_t i = 14; i + 1 < b64.size(); ++i) {
        std::string t = b64;
        t[i] = t[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(Dec(c.substr(0, 4) + t), "") << i;
    }
    for (size_t cut = 0; cut < c.size(); ++cut)
        EXPECT_EQ(Dec(c.substr(0, cut)), "") << cut;
    // Bodies that decode to fewer bytes than the stamp and the check value.
    for (const char* shortText : {"", "a", "abc", "abcd", "abcdQQ", "abcdQUJD", "abcdQUJDREVGR0hJSktMTU5PUFFSU1RVVldY"})
        EXPECT_EQ(Dec(shortText), "") << shortText;
    EXPECT_EQ(Dec(c, "wrong-key-19-chars!"), "");
    EXPECT_EQ(Dec(c), text);
}

TEST(Envelope, CheckStatusAndEncryptedData) {
    struct {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"status":200,"msg":"ok","data":{}})", true},
        {R"({"status":200,"msg":"ok","data":{},"x":1})", false},
        {R"([200,"ok",{}])", false},
        {"", false},
        {"<html>", false},
        {R"({"status":200,"msg":"ok")", false},
    };
    for (auto& c : cases) {
        JsonDoc reply;
        EXPECT_EQ(Envelope_Parse(reply, c.body), c.ok) << c.body;
    }
    ASSERT_TRUE(JsonGlobals_Create());
    std::string data = Authcode_Apply(R"({"list":[{"id":7}]})", AUTHCODE_ENCRYPT, Settings_ResponseKey());
    std::string body = "{\"status\":401,\"msg\":\"提示\",\"data\":\"" + data + "\"}";
    JsonDoc reply, plain;
    ASSERT_TRUE(Envelope_Parse(reply, body.c_str()));
    EXPECT_EQ(Envelope_Status(reply), 401);
    EXPECT_TRUE(Envelope_IsSignedOut(Envelope_Status(reply)));
    EXPECT_EQ(Envelope_Message(reply), kReply_TitleHint);
    EXPECT_TRUE(Envelope_DecryptData(reply, Settings_ResponseKey(), plain));
    EXPECT_EQ(plain.GetInt("list[0].id"), 7);
    EXPECT_FALSE(Envelope_DecryptData(reply, "not-the-key-at-all!", plain));
    EXPECT_EQ(plain.GetType(), 6);
    EXPECT_EQ(plain.GetCount(), 0);
}

}  // namespace
