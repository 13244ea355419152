// The response cipher against the fake service's own implementation, both
// ways: random keys, UTF-8, GBK and binary messages, expiries, the clock offset.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "fake_api.h"
#include "service/authcode.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "service/unix_time.h"
#include "settings.h"

namespace {

class AuthcodeFake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Ok()) << "no fake service address in TARVOMI_FAKE_API";
        ASSERT_TRUE(fake.Reset());
        ASSERT_TRUE(fake.SetClockOffset(0));
        ASSERT_TRUE(JsonGlobals_Create());
        // The offset a real start would hold: the service's clock minus our "t"
        // (hours when this PC's zone is not UTC+8).
        zone = Announced_Offset();
        SetOffset(zone);
    }
    long long Announced_Offset() { return fake.AnnouncedOffset(Time_UnixText(0)); }
    void TearDown() override { g_jsonInit->Clear(); }
    static void SetOffset(long long seconds) {
        JsonDoc init;
        std::string body = "{\"status\":200,\"msg\":\"\",\"data\":{\"offset\":" + std::to_string(seconds) + "}}";
        ASSERT_TRUE(init.Parse(body.c_str()));
        g_jsonInit->SwapRoot(init);
    }
    FakeApi fake;
    long long zone = 0;
};

std::string RandomMessage(std::mt19937& rng, int kind) {
    std::string m;
    size_t len = rng() % 300;
    if (kind == 0) {  // UTF-8 with Chinese
        for (size_t i = 0; i < len; ++i) {
            if (rng() % 3) {
                m += static_cast<char>(0x20 + rng() % 95);
            } else {
                unsigned cp = 0x4E00 + rng() % 0x5000;
                m += static_cast<char>(0xE0 | (cp >> 12));
                m += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                m += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    } else if (kind == 1) {  // GBK double-byte text
        for (size_t i = 0; i + 1 < len; i += 2) {
            m += static_cast<char>(0xB0 + rng() % 0x40);
            m += static_cast<char>(0xA1 + rng() % 0x5E);
        }
    } else {  // any bytes, zero included
        for (size_t i = 0; i < len; ++i)
            m += static_cast<char>(rng() % 256);
    }
    return m;
}

std::string RandomKey(std::mt19937& rng) {
    std::string key;
    for (int i = 0; i < 19; ++i)
        key += static_cast<char>(0x21 + rng() % 94);
    return key;
}

TEST_F(AuthcodeFake, OursEncryptTheirsDecrypt) {
    std::mt19937 rng(3101);
    for (int round = 0; round < 60; ++round) {
        std::string key = RandomKey(rng), message = RandomMessage(rng, round % 3);
        int expiry = round % 2 ? 0 : 3600;
        std::string c = Authcode_Apply(message, AUTHCODE_ENCRYPT, key, expiry);
        EXPECT_EQ(fake.Cipher("decrypt", c, key.c_str()), message) << round;
    }
}

TEST_F(AuthcodeFake, TheirsEncryptOursDecrypt) {
    std::mt19937 rng(3102);
    for (int round = 0; round < 60; ++round) {
        std::string key = RandomKey(rng), message = RandomMessage(rng, round % 3);
        std::string c = fake.Cipher("encrypt", message, key.c_str(), round % 2 ? 0 : 3600);
        ASSERT_FALSE(c.empty());
        // The message inside is read as UTF-8 and answered as GBK.
        EXPECT_EQ(Authcode_Apply(c, AUTHCODE_DECRYPT, key), Text_Utf8ToAnsi(message)) << round;
    }
    std::string c = fake.Cipher("encrypt", u8"{\"a\":\"中文\"}", Settings_ResponseKey());
    EXPECT_EQ(Authcode_Apply(c, AUTHCODE_DECRYPT, Settings_ResponseKey()), "{\"a\":\"中文\"}");
}

TEST_F(AuthcodeFake, WrongKeysAreRefusedBothWays) {
    std::string ours = Authcode_Apply("secret", AUTHCODE_ENCRYPT, "key-number-one-1234");
    EXPECT_EQ(fake.Cipher("decrypt", ours, "key-number-two-1234"), "");
    std::string theirs = fake.Cipher("encrypt", "secret", "key-number-one-1234");
    EXPECT_EQ(Authcode_Apply(theirs, AUTHCODE_DECRYPT, "key-number-two-1234"), "");
}

TEST_F(AuthcodeFake, ClockOffsetsAgree) {
    // The service runs 5000 seconds ahead and announces it; a 30-second text
    // from it is good on a client that applies the offset and stale on one
    // that does not.
    ASSERT_TRUE(fake.SetClockOffset(5000));
    EXPECT_NEAR(zone + 5000, Announced_Offset(), 2);
    std::string c = fake.Cipher("encrypt", "fresh", Settings_ResponseKey(), 30);
    SetOffset(zone + 5000);
    EXPECT_EQ(Authcode_Apply(c, AUTHCODE_DECRYPT, Settings_ResponseKey()), "fresh");
    SetOffset(zone - 5000);
    EXPECT_EQ(Authcode_Apply(c, AUTHCODE_DECRYPT, Settings_ResponseKey()), "fresh");  // still in the future
    ASSERT_TRUE(fake.SetClockOffset(-5000));
    std::string stale = fake.Cipher("encrypt", "stale", Settings_ResponseKey(), 30);
    SetOffset(zone);
    EXPECT_EQ(Authcode_Apply(stale, AUTHCODE_DECRYPT, Settings_ResponseKey()), "");
    // And the other way: our stamp follows our corrected clock.
    SetOffset(zone - 5000);
    std::string ours = Authcode_Apply("ours", AUTHCODE_ENCRYPT, Settings_ResponseKey(), 30);
    EXPECT_EQ(fake.Cipher("decrypt", ours, Settings_ResponseKey()), "ours");  // the service is at -5000 too
    ASSERT_TRUE(fake.SetClockOffset(0));
    EXPECT_EQ(fake.Cipher("decrypt", ours, Settings_ResponseKey()), "");
}

TEST_F(AuthcodeFake, ExpiryIsJudgedOnTheRequestClockPlusTheOffset) {
    // The service stamps from its own clock, which is the "t" clock (the local
    // reading taken as UTC+8) plus the offset it announced; the true UTC clock of
    // a PC outside UTC+8 is hours away from it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const long long t = _strtoi64(Time_UnixText(0).c_str(), nullptr, 10);
        const long long offset = -7 * 3600 + 123;
        std::string c = fake.Cipher("encrypt", "fresh", Settings_ResponseKey(), 30, t + offset);
        SetOffset(offset + 29);
        std::string at29 = Authcode_Apply(c, AUTHCODE_DECRYPT, Settings_ResponseKey());
        SetOffset(offset + 30);
        std::string at30 = Authcode_Apply(c, AUTHCODE_DECRYPT, Settings_ResponseKey());
        SetOffset(offset);
        const long long now = Authcode_Now();
        if (_strtoi64(Time_UnixText(0).c_str(), nullptr, 10) != t) continue;  // the second turned
        EXPECT_EQ(at29, "fresh");
        EXPECT_EQ(at30, "");
        EXPECT_EQ(now, t + offset);
        // Our own stamp follows the same clock: the service reads it as 30 s of validity.
        std::string ours = Authcode_Apply("ours", AUTHCODE_ENCRYPT, Settings_ResponseKey(), 30);
        EXPECT_EQ(fake.Cipher("decrypt", ours, Settings_ResponseKey(), 0, t + offset + 29), "ours");
        EXPECT_EQ(fake.Cipher("decrypt", ours, Settings_ResponseKey(), 0, t + offset + 31), "");
        return;
    }
    FAIL() << "the clock kept changing second";
}

}  // namespace
