// Bodies, conversions and parses too large for the process's memory: each gives
// its failure value (the empty text, a failed parse) and nothing escapes, under
// a ceiling that refuses large allocations as a full 32-bit address space does.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "alloc_limit.h"
#include "fake_api.h"
#include "service/authcode.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/text_wide.h"

namespace {

constexpr size_t kCeiling = 8u << 20;

TEST(BigBodies, AnExchangeWhoseBodyCannotBeHeldFailsAndTheNextOneWorks)
{
    FakeApi fake;
    ASSERT_TRUE(fake.Ok()) << "TARVOMI_FAKE_API is not set";
    AllocLimitScope ceiling(kCeiling);
    // Below the ceiling a body of a few MiB comes through whole.
    std::string small = Http_Get(fake.Base() + "_test/big?mb=2");
    EXPECT_EQ(0u, small.find("{\"status\":200,\"msg\":\"\",\"data\":{\"fill\":\"刷机")) << small.substr(0, 40);
    const size_t heldRefused = AllocLimit_HeapRefused(), convertRefused = AllocLimit_Refused();
    EXPECT_EQ("", Http_Get(fake.Base() + "_test/big?mb=12"));
    EXPECT_EQ("", Http_Post(fake.Base() + "_test/big?mb=12", "token=x"));
    // Each exchange failed at holding its body: the buffer could not grow to it,
    // and no part of the body went on to a conversion.
    EXPECT_GE(AllocLimit_HeapRefused(), heldRefused + 2) << "the body's buffer was not refused";
    EXPECT_EQ(convertRefused, AllocLimit_Refused()) << "a part of a body that could not be held was passed on";
    EXPECT_EQ(small, Http_Get(fake.Base() + "_test/big?mb=2"));
}

// A body converts with no block beside its own larger than the text it becomes:
// a ceiling just above the body's size, which the body's UTF-16 would pass, is
// all the road needs, as a 32-bit process with little room left has.
TEST(BigBodies, ABodyThatCanBeHeldConvertsWithinItsOwnSize)
{
    FakeApi fake;
    ASSERT_TRUE(fake.Ok()) << "TARVOMI_FAKE_API is not set";
    const size_t body = 24u << 20, fill = body - 42;  // the envelope's head and tail around "data.fill"
    const size_t refused = AllocLimit_Refused(), heldRefused = AllocLimit_HeapRefused();
    std::string text;
    {
        AllocLimitScope ceiling(body + (1u << 20));
        text = Http_Get(fake.Base() + "_test/big?mb=24");
    }
    EXPECT_EQ(refused, AllocLimit_Refused()) << "the conversion asked for a block beyond the ceiling";
    EXPECT_EQ(heldRefused, AllocLimit_HeapRefused());
    // Each 12-byte UTF-8 unit "shua ji ROM123" is 10 bytes in GBK.
    ASSERT_EQ(42 + fill / 12 * 10 + fill % 12, text.size());
    EXPECT_EQ(0u, text.find("{\"status\":200,\"msg\":\"\",\"data\":{\"fill\":\"刷机ROM123刷机"));
    EXPECT_EQ(text.size() - 3, text.rfind("\"}}"));
    EXPECT_EQ(std::string::npos, text.find('?')) << "a character was cut between two pieces";
}

// (JsonDoc::Parse reads GBK in place with the engine's own allocator, whose
// failure is a parse error; its getters and its serialised text are held by the
// library's strings.)
TEST(BigBodies, ConversionsGettersAndTheCipherGiveTheirFailureValue)
{
    // 12 MiB of GBK text and what the service would make of it, built before the ceiling.
    std::string text;
    for (size_t i = 0; text.size() < (12u << 20); ++i) text += "刷机ROM123";
    const std::string utf8 = std::string(u8"刷机") + "ROM123";
    std::string utf8Text;
    while (utf8Text.size() < (12u << 20)) utf8Text += utf8;
    const std::string json = "{\"status\":200,\"msg\":\"\",\"data\":{\"fill\":\"" + text + "\"}}";
    const std::string cipher = Authcode_Apply("{\"fill\":\"" + utf8Text + "\"}", AUTHCODE_ENCRYPT, Settings_ResponseKey());
    const std::string base64 = Base64_Encode(utf8Text);
    JsonDoc parsed;
    ASSERT_TRUE(parsed.Parse(json.c_str()));

    struct Case {
        const char* what;
        std::function<bool()> gaveNothing;
    } cases[] = {
        {"JsonDoc::GetText", [&] { return parsed.GetText("data.fill").empty(); }},
        {"Authcode_Apply", [&] { return Authcode_Apply(cipher, AUTHCODE_DECRYPT, Settings_ResponseKey()).empty(); }},
        {"Base64_Decode", [&] { return Base64_Decode(base64).empty(); }},
        {"Text_Utf8ToAnsi", [&] { return Text_Utf8ToAnsi(utf8Text).empty(); }},
        {"Text_ToWide", [&] { return Text_ToWide(text).empty(); }},
        {"JsonDoc::ToJson", [&] { return parsed.ToJson().empty(); }},
        {"JsonDoc::ToJsonW", [&] { return parsed.ToJsonW().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the ceiling each one gives its whole result.
        EXPECT_FALSE(c.gaveNothing());
        const size_t refused = AllocLimit_Refused();
        {
            AllocLimitScope ceiling(kCeiling);
            EXPECT_TRUE(c.gaveNothing());
        }
        EXPECT_GT(AllocLimit_Refused(), refused) << "the ceiling was met";
    }
}

}  // namespace
