// The GBK border: the table conversions between GBK and UTF-16 against the
// system's own code page 936 conversion (every one- and two-byte sequence,
// every UTF-16 unit, random longer texts where one unit's bytes run into the
// next), and GBK text parsed as it stands, which must read exactly as the text
// converted by the system and then parsed as UTF-16, error codes and positions
// (in UTF-16 units) included; and GBK written straight from a tree, which
// must be the system's conversion of the same tree written as UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/text_gbk.h"

namespace {

std::wstring SystemWide(const std::string& s) {
    int n = MultiByteToWideChar(936, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string SystemGbk(const std::wstring& w) {
    int n = WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring TableWide(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    size_t n = Text_GbkToWide(s.data(), s.size(), w.data());
    if (n == SIZE_MAX)
        return L"(no table)";
    w.resize(n);
    return w;
}

std::string TableGbk(const std::wstring& w) {
    std::string s(2 * w.size(), '\0');
    size_t n = Text_WideToGbk(w.data(), w.size(), s.data());
    if (n == SIZE_MAX)
        return "(system)";
    EXPECT_EQ(n, Text_WideToGbkLength(w.data(), w.size()));
    s.resize(n);
    return s;
}

TEST(TextGbk, EveryOneAndTwoByteSequenceConvertsAsTheSystemDoes) {
    ASSERT_NE(Text_GbkDecodeTable(), nullptr) << "this system's code page 936 fits the table model";
    int wrong = 0;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        if (TableWide(one) != SystemWide(one) && ++wrong < 5)
            ADD_FAILURE() << "byte " << b;
    }
    for (int pair = 0; pair < 65536; ++pair) {
        std::string two{static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
        if (TableWide(two) != SystemWide(two) && ++wrong < 5)
            ADD_FAILURE() << "bytes " << std::hex << pair;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TextGbk, LongerTextsConvertAsTheSystemDoes) {
    // Lead bytes before quotes, backslashes, NUL and other lead bytes, lone
    // leads at the end, the single high bytes 0x80 and 0xFF, ASCII runs long
    // enough for the wide copy.
    std::mt19937 rng(936);
    const unsigned char picks[] = {0x81, 0xA1, 0xD6, 0xFE, 0x80, 0xFF, 0x00, '"', '\\', '[', 0x40, 0x7F, 0xA0};
    int wrong = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        int n = static_cast<int>(rng() % 48);
        for (int i = 0; i < n; ++i) {
            unsigned k = rng() % 4;
            unsigned char c = k == 0   ? static_cast<unsigned char>(rng() % 128)
                              : k == 1 ? picks[rng() % sizeof picks]
                                       : static_cast<unsigned char>(rng() % 256);
            s.push_back(static_cast<char>(c));
            if (rng() % 16 == 0)
                s.append(static_cast<size_t>(rng() % 40), 'a');
        }
        if (TableWide(s) != SystemWide(s) && ++wrong < 5)
            ADD_FAILURE() << "a text of " << s.size() << " bytes";
        if (!s.empty() && s.find('\0') == std::string::npos) {
            EXPECT_EQ(Json_AnsiToWide(s.c_str()), SystemWide(s));
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TextGbk, EveryUnitConvertsBackAsTheSystemDoes) {
    ASSERT_NE(Text_GbkEncodeTable(), nullptr);
    int wrong = 0;
    for (int u = 0; u < 65536; ++u) {
        std::wstring one(1, static_cast<wchar_t>(u));
        bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        // A surrogate is left to the system, which may pair it with its neighbour.
        if (surrogate) {
            EXPECT_EQ(TableGbk(one), "(system)");
            EXPECT_EQ(Json_WideToAnsi(one.data(), 1), SystemGbk(one));
        } else if (TableGbk(one) != SystemGbk(one) && ++wrong < 5) {
            ADD_FAILURE() << "unit " << std::hex << u;
        }
    }
    EXPECT_EQ(wrong, 0);
    std::mt19937 rng(65001);
    for (int round = 0; round < 5000; ++round) {
        std::wstring w;
        int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            unsigned k = rng() % 4;
            w.push_back(static_cast<wchar_t>(k == 0 ? rng() % 128 : k == 1 ? 0x4E00 + rng() % 0x5200 : rng() % 0x10000));
        }
        EXPECT_EQ(Json_WideToAnsi(w.data(), static_cast<int>(w.size())), SystemGbk(w));
    }
    const wchar_t pair[] = {L'a', 0xD83D, 0xDE00, L'b'};
    EXPECT_EQ(Json_WideToAnsi(pair, 4), SystemGbk(std::wstring(pair, 4)));
}

struct Outcome {
    bool ok;
    int error, position;
    std::wstring compact, pretty;
};

Outcome FromGbk(const std::string& text, bool decode) {
    JsonDoc d;
    Outcome o{};
    o.ok = d.Parse(text.c_str(), decode, &o.error, &o.position);
    o.compact = d.ToJsonW(L"", false, false);
    o.pretty = d.ToJsonW(L"", true, true);
    return o;
}

Outcome FromWide(const std::string& text, bool decode) {
    JsonDoc d;
    Outcome o{};
    std::wstring w = SystemWide(text);
    o.ok = d.ParseW(w.c_str(), decode, &o.error, &o.position);
    o.compact = d.ToJsonW(L"", false, false);
    o.pretty = d.ToJsonW(L"", true, true);
    return o;
}

// Every form of ToJson against the system's conversion of ToJsonW.
void ExpectGbkOutput(const JsonDoc& d, const std::string& what) {
    for (int form = 0; form < 4; ++form) {
        bool pretty = form & 1, escape = form & 2;
        EXPECT_EQ(d.ToJson("", pretty, escape), SystemGbk(d.ToJsonW(L"", pretty, escape)))
            << what << " pretty " << pretty << " escape " << escape;
    }
}

void ExpectSame(const std::string& text, bool decode) {
    Outcome g = FromGbk(text, decode), w = FromWide(text, decode);
    JsonDoc d;
    d.Parse(text.c_str(), decode);
    ExpectGbkOutput(d, text);
    EXPECT_EQ(g.ok, w.ok) << text;
    EXPECT_EQ(g.error, w.error) << text;
    EXPECT_EQ(g.position, w.position) << text;
    EXPECT_EQ(g.compact, w.compact) << text;
    EXPECT_EQ(g.pretty, w.pretty) << text;
}

TEST(JsonGbk, TrickyBytesReadAsTheConvertedText) {
    const char* cases[] = {
        "{\"中\":\"文\"}",  // Chinese key and value
        "{\"a\":\"\x81\x22,\"b\":1}",                 // a lead byte swallows the closing quote
        "[\"乗\"]",  // ... and a backslash
        "{\"k\x81\":1}",                              // ... and the key's closing quote
        "[乕1]]",              // ... and a bracket
        "{\"a\":1,\"　\":2}",  // a full-width blank is no blank
        "{\"a\":　 1}",
        "[\"\x80\xFF\",\"x\xFF\"]",                   // bytes that stand alone
        "[\"ab\"乚",  // a unit after the closing quote
        "[1 中 2]",
        "{\"中\" 文:1}",
        "{\"中文\":\"中\"x}",  // error positions count units, not bytes
        "[\"中文",
        "{\"中\":[1,{\"文\":",
        "\"中\\n\"",  // a string at the top level
        "中",
        "[\"\\u中文\\\"\"]",  // an escape that takes Chinese units along
        "[\"謀n衆\\\"]",
        "{a中 b:1}",
        "[\"x\x81",                                   // a lone lead byte at the end
        "123\xD6",
    };
    for (const char* text : cases) {
        ExpectSame(text, false);
        ExpectSame(text, true);
    }
}

TEST(JsonGbk, MutatedBodiesReadAsTheConvertedText) {
    const std::string body =
        "{\"status\":200,\"msg\":\"成功\",\"data\":{\"list\":[{\"id\":1,\"device\":\"华为 "
        "Mate\",'tips':'请\\n先',\"n\":-0.5e-3,\"备注\":[1,,\"\\u4e2d\"]}]}}";
    const char pieces[] = "{}[]:,\"'\\ \nxu0\x81\x5C\x22\xD6\xD0\xA1\x80\xFF\x40";
    std::mt19937 rng(20240936);
    for (int round = 0; round < 3000; ++round) {
        std::string text = body;
        int edits = 1 + static_cast<int>(rng() % 5);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % text.size();
            char c = pieces[rng() % (sizeof pieces - 1)];
            switch (rng() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1 + rng() % 6); break;
            }
            if (text.empty())
                text = "{";
        }
        ExpectSame(text, round % 2 == 1);
        if (HasFailure())
            break;
    }
}

// Texts with units GBK writes in one byte, in two, not at all ('?'), and
// surrogates (alone, paired, at the ends), as keys and values of every length,
// so that a text's last unit falls on every byte of the counted room.
TEST(JsonGbk, WrittenGbkIsTheSystemConversionOfTheWrittenText) {
    const wchar_t units[] = {L'a', L'"', L'\\', L'/', L'\n', 0x7F, 0x80, 0xA4, 0x20AC, 0x4E2D, 0xFF01, 0xE000,
                             0x0100, 0x3000, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFF};
    std::mt19937 rng(8080);
    for (int round = 0; round < 2000; ++round) {
        JsonDoc d;
        ASSERT_TRUE(d.Parse());
        int members = 1 + static_cast<int>(rng() % 4);
        for (int m = 0; m < members; ++m) {
            std::wstring key, value;
            for (int i = static_cast<int>(rng() % 6); i > 0; --i) {
                wchar_t u = units[rng() % (sizeof units / sizeof units[0])];
                key.push_back(u == L'\\' ? L'x' : u);  // a backslash would split the path
            }
            for (int i = static_cast<int>(rng() % 24); i > 0; --i)
                value.push_back(units[rng() % (sizeof units / sizeof units[0])]);
            key += std::to_wstring(m);  // distinct members keep their order
            d.SetTextW(key.c_str(), value.c_str());
        }
        ASSERT_EQ(d.GetCount(), members);
        ExpectGbkOutput(d, "round " + std::to_string(round));
        if (HasFailure())
            break;
    }
}

// Texts larger than the writer's first room, each text growing it in its
// middle, written on several threads at once, large and small in turn: every
// writer must get its own buffer and every text whole.
TEST(JsonGbk, LargeTextsWrittenOnManyThreadsAtOnce) {
    JsonDoc big, small;
    ASSERT_TRUE(big.Parse());
    ASSERT_TRUE(small.Parse());
    std::wstring value;
    for (int i = 0; value.size() < 150000; ++i)
        value += i % 3 ? L"\u4E2D\u6587 \"q\"\\" : L"ascii run of a row, " + std::to_wstring(i);
    for (int m = 0; m < 40; ++m)
        big.SetTextW((L"member" + std::to_wstring(m)).c_str(), value.substr(0, 4000u * m).c_str());
    big.SetTextW(L"whole", value.c_str());
    small.SetTextW(L"k", L"\u4E2D");
    const std::string bigText = SystemGbk(big.ToJsonW()), smallText = SystemGbk(small.ToJsonW());
    ASSERT_GT(bigText.size(), 300000u);
    std::atomic<int> wrong{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                bool large = (i + t) % 2 == 0;
                if ((large ? big.ToJson() : small.ToJson()) != (large ? bigText : smallText))
                    wrong++;
            }
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
    ExpectGbkOutput(big, "the large document");
}

}  // namespace
