// Parse and serialise speed of JsonDoc against RapidJSON's DOM and nlohmann-json
// on three generated documents: a ROM catalogue answer (about 2 MB), a list
// answer with Chinese text (about 130 KB) and a deeply nested document (about
// 1 MB). JsonDoc reads GBK and writes GBK, as the program receives and sends it;
// the UTF-8 peers read and write UTF-8. A third peer does exactly JsonDoc's job:
// the whole GBK text converted to UTF-16 (with the program's own conversion),
// then RapidJSON's UTF-16 DOM. Each contender parses and writes the same
// document. Times are the benchmark thread's processor time (the machine is
// shared: waiting for a processor is not counted), over runs repeated for a
// quarter of a second; the rounds interleave the contenders, and the best
// round of each counts. Ratios are the peer's time over ours: above 1 means
// ours is faster.
//   bench_json.exe [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "service/json_doc.h"
#include "service/text_gbk.h"

namespace {

using Rapid16 = rapidjson::GenericDocument<rapidjson::UTF16<>>;

std::string Convert(const std::wstring& w, UINT cp) {
    int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Catalogue() {
    std::wstring s = L"{\"status\":200,\"msg\":\"ok\",\"data\":{\"columns\":[\"brand\",\"device\",\"version\"],\"list\":[";
    const wchar_t* brands[] = {L"Huawei", L"OPPO", L"Realme", L"vivo", L"Xiaomi"};
    for (int i = 0; s.size() < 2000000; ++i) {
        if (i)
            s += L",";
        s += L"{\"id\":" + std::to_wstring(100000 + i) + L",\"brand\":\"" + brands[i % 5] +
             L"\",\"device\":\"Model " + std::to_wstring(i % 977) + L" Pro\",\"hardware\":\"HW-" +
             std::to_wstring(i * 7919 % 100000) + L"\",\"version\":\"4.2.11008." + std::to_wstring(i % 50) +
             L"\",\"size\":" + std::to_wstring(1000 + i % 5000) + L".25,\"price\":" + std::to_wstring(i % 300) +
             L",\"free\":" + (i % 3 ? L"true" : L"false") + L",\"url\":\"https:\\/\\/example.invalid\\/rom\\/" +
             std::to_wstring(i) + L".zip\",\"tips\":null}";
    }
    s += L"],\"page\":{\"total\":99,\"current\":1}}}";
    return s;
}

std::wstring ChineseList() {
    std::wstring s = L"{\"status\":200,\"msg\":\"\u6210\u529f\",\"data\":{\"list\":[";
    for (int i = 0; s.size() < 100000; ++i) {
        if (i)
            s += L",";
        s += L"{\"id\":" + std::to_wstring(i) + L",\"title\":\"\u523a\u673a\u6559\u7a0b\u7b2c" + std::to_wstring(i) +
             L"\u8bfe\uff1a\u4e3b\u677f\u7ef4\u4fee\u4e0e\u5237\u673a\",\"tag\":\"\u521d\u7ea7\",\"color\":-1,"
             L"\"note\":\"\u8bf7\u5148\u5907\u4efd\u6570\u636e\\r\\n\u518d\u64cd\u4f5c\"}";
    }
    s += L"]}}";
    return s;
}

std::wstring Nested() {
    // Many subtrees, each 400 levels deep, alternating objects and arrays.
    std::wstring s = L"{\"trees\":[";
    for (int t = 0; s.size() < 1000000; ++t) {
        if (t)
            s += L",";
        std::wstring close;
        for (int d = 0; d < 400; ++d) {
            if (d % 2) {
                s += L"[" + std::to_wstring(d) + L",";
                close = L"]" + close;
            } else {
                s += L"{\"n\":" + std::to_wstring(d) + L",\"c\":";
                close = L"}" + close;
            }
        }
        s += L"null" + close;
    }
    s += L"]}";
    return s;
}

// Processor time of this thread; the system counts it in 10 ms steps.
double ThreadSeconds() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto value = [](const FILETIME& f) { return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime); };
    return (value(kernel) + value(user)) / 1e7;
}

struct Contender {
    const char* name;
    std::function<size_t()> run;  // answers a size to check the contenders agree
    double best = 1e30;
    size_t answer = 0;
};

// Each round runs every contender in turn for a quarter of a second of
// processor time; each keeps its best time per run.
void Race(std::vector<Contender>& all, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        for (Contender& c : all) {
            int runs = 0;
            double t0 = ThreadSeconds(), t = 0;
            do {
                c.answer = c.run();
                ++runs;
                t = ThreadSeconds() - t0;
            } while (t < 0.25);
            c.best = std::min(c.best, t / runs);
        }
    }
}

std::wstring ToUtf16(const std::string& gbk) {
    std::wstring w(gbk.size(), L'\0');
    size_t n = Text_GbkToWide(gbk.data(), gbk.size(), w.data());
    if (n == SIZE_MAX) {
        int m = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
        w.resize(static_cast<size_t>(m));
        MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), w.data(), m);
        return w;
    }
    w.resize(n);
    return w;
}

struct Verdict {
    bool allMet = true;
    void Check(bool met) { allMet = allMet && met; }
};

// Ours first, then each peer with its ratio against the target: 1 means
// "faster than the peer", below 1 "at least that share of the peer's speed".
void Report(const char* what, const std::vector<Contender>& all, size_t bytes, const std::vector<double>& targets,
            Verdict& verdict) {
    const double ours = all[0].best;
    std::printf("  %s  ours %7.3f ms (%5.0f MB/s GBK)\n", what, ours * 1000.0, double(bytes) / 1048576.0 / ours);
    for (size_t i = 1; i < all.size(); ++i) {
        double ratio = all[i].best / ours, target = targets[i - 1];
        bool met = target >= 1.0 ? ratio > 1.0 : ratio >= target;
        verdict.Check(met);
        std::printf("         %-16s %7.3f ms  ours/peer %.2f  (target %s%.2f: %s)\n", all[i].name,
                    all[i].best * 1000.0, ratio, target >= 1.0 ? "> " : ">= ", target, met ? "met" : "MISSED");
    }
}

void Run(const char* name, const std::wstring& text, int rounds, Verdict& verdict) {
    const std::string gbk = Convert(text, 936), utf8 = Convert(text, CP_UTF8);
    const int n = rounds;

    std::vector<Contender> parse = {
        {"ours", [&] { JsonDoc d; d.Parse(gbk.c_str()); return size_t(d.GetCount("data") + d.GetCount("trees")); }},
        {"rapidjson", [&] {
             rapidjson::Document d;
             d.Parse(utf8.c_str());
             if (d.HasParseError() || !d.IsObject())
                 return size_t(0);
             auto it = d.FindMember("data");
             if (it == d.MemberEnd())
                 it = d.FindMember("trees");
             return size_t(it->value.IsObject() ? it->value.MemberCount() : it->value.Size());
         }},
        {"gbk+rapidjson16", [&] {
             std::wstring w = ToUtf16(gbk);
             Rapid16 d;
             d.Parse(w.c_str());
             if (d.HasParseError() || !d.IsObject())
                 return size_t(0);
             auto it = d.FindMember(L"data");
             if (it == d.MemberEnd())
                 it = d.FindMember(L"trees");
             return size_t(it->value.IsObject() ? it->value.MemberCount() : it->value.Size());
         }},
        {"nlohmann", [&] {
             auto j = nlohmann::json::parse(utf8, nullptr, false);
             if (j.is_discarded())
                 return size_t(0);
             return size_t(j.contains("data") ? j["data"].size() : j["trees"].size());
         }},
    };
    Race(parse, n);

    JsonDoc doc;
    doc.Parse(gbk.c_str());
    rapidjson::Document rd;
    rd.Parse(utf8.c_str());
    nlohmann::json nj = nlohmann::json::parse(utf8, nullptr, false);
    std::vector<Contender> write = {
        {"ours", [&] { return doc.ToJson().size(); }},
        {"rapidjson", [&] {
             rapidjson::StringBuffer sb;
             rapidjson::Writer<rapidjson::StringBuffer> w(sb);
             rd.Accept(w);
             return sb.GetSize();
         }},
        {"nlohmann", [&] { return nj.dump().size(); }},
    };
    Race(write, n);

    bool agree = parse[0].answer > 0;
    for (const Contender& c : parse)
        agree = agree && c.answer == parse[0].answer;
    // The documents are written as JsonDoc writes them, so its text comes back whole.
    agree = agree && write[0].answer == gbk.size();

    std::printf("%s: %.1f KB as GBK, %.1f KB as UTF-8, best of %d rounds%s\n", name, gbk.size() / 1024.0,
                utf8.size() / 1024.0, n, agree ? "" : "  CONTENDERS DISAGREE");
    Report("parse", parse, gbk.size(), {0.6, 1.0, 1.0}, verdict);
    Report("write", write, write[0].answer, {0.6, 1.0}, verdict);
}

int g_rounds = 5;
int g_exit = 0;

DWORD WINAPI Main(void*) {
    std::printf("speed ratios ours/peer are the peer's time over ours (above 1: ours is faster)\n");
    Verdict v;
    Run("ROM catalogue", Catalogue(), g_rounds, v);
    Run("Chinese list", ChineseList(), g_rounds, v);
    Run("deeply nested", Nested(), g_rounds, v);
    std::printf("%s\n", v.allMet ? "every target met" : "some target MISSED");
    g_exit = v.allMet ? 0 : 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        g_rounds = std::max(1, std::atoi(argv[1]));
    // The peers recurse on nesting; give them room.
    HANDLE h = CreateThread(nullptr, 512u << 20, Main, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!h)
        return 2;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return g_exit;
}
