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
// ours is faster. Each document is also made 4 and 16 times larger (scale
// cases), so that a cost growing faster than the text shows: there the write
// is judged and the parse ratios are shown; and a split of
// one parse of each document at its first size shows where the time goes
// (conversion, parse, release of the document, against RapidJSON's parse and
// free).
//   bench_json.exe [ROUNDS [SCALES]]   SCALES: sizes to run, e.g. 1,4,16 (the default)
//   bench_json.exe --loop WHAT DOC SECONDS   WHAT: parse, write, rapidjson, rapidjson-kept; DOC:
//     catalogue, chinese, nested: runs one contender alone, for a sampling profiler
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/text_gbk.h"

namespace {

using Rapid16 = rapidjson::GenericDocument<rapidjson::UTF16<>>;

std::string Convert(const std::wstring& w, UINT cp) {
    int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The generators write at least scale times their first size, in like records.
std::wstring Catalogue(int scale) {
    std::wstring s = L"{\"status\":200,\"msg\":\"ok\",\"data\":{\"columns\":[\"brand\",\"device\",\"version\"],\"list\":[";
    const wchar_t* brands[] = {L"Huawei", L"OPPO", L"Realme", L"vivo", L"Xiaomi"};
    const size_t size = 2000000u * static_cast<size_t>(scale);
    s.reserve(size + 512);
    for (int i = 0; s.size() < size; ++i) {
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

std::wstring ChineseList(int scale) {
    std::wstring s = L"{\"status\":200,\"msg\":\"\u6210\u529f\",\"data\":{\"list\":[";
    const size_t size = 100000u * static_cast<size_t>(scale);
    for (int i = 0; s.size() < size; ++i) {
        if (i)
            s += L",";
        s += L"{\"id\":" + std::to_wstring(i) + L",\"title\":\"\u523a\u673a\u6559\u7a0b\u7b2c" + std::to_wstring(i) +
             L"\u8bfe\uff1a\u4e3b\u677f\u7ef4\u4fee\u4e0e\u5237\u673a\",\"tag\":\"\u521d\u7ea7\",\"color\":-1,"
             L"\"note\":\"\u8bf7\u5148\u5907\u4efd\u6570\u636e\\r\\n\u518d\u64cd\u4f5c\"}";
    }
    s += L"]}}";
    return s;
}

std::wstring Nested(int scale) {
    // Many subtrees, each 400 levels deep, alternating objects and arrays.
    std::wstring s = L"{\"trees\":[";
    const size_t size = 1000000u * static_cast<size_t>(scale);
    for (int t = 0; s.size() < size; ++t) {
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

// Processor time of this thread, and the part of it spent in the kernel (page
// faults of fresh memory, mostly); the system counts both in 10 ms steps.
struct Cpu {
    double user = 0, kernel = 0;
    double Total() const { return user + kernel; }
};
Cpu ThreadCpu() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto value = [](const FILETIME& f) { return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
    return Cpu{value(user), value(kernel)};
}

struct Contender {
    const char* name;
    std::function<size_t()> run;  // answers a size to check the contenders agree
    double best = 1e30;
    double kernel = 0;  // the kernel's part of the best
    size_t answer = 0;
};

// Each round runs every contender in turn for a quarter of a second of
// processor time; each keeps its best time per run.
void Race(std::vector<Contender>& all, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        for (Contender& c : all) {
            int runs = 0;
            Cpu t0 = ThreadCpu();
            double t = 0, k = 0;
            do {
                c.answer = c.run();
                ++runs;
                Cpu t1 = ThreadCpu();
                t = t1.Total() - t0.Total();
                k = t1.kernel - t0.kernel;
            } while (t < 0.25);
            if (t / runs < c.best) {
                c.best = t / runs;
                c.kernel = k / runs;
            }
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
// Unjudged ratios are shown beside the targets of the size that has them.
void Report(const char* what, const std::vector<Contender>& all, size_t bytes, const std::vector<double>& targets,
            Verdict& verdict, bool judged = true) {
    const double ours = all[0].best;
    std::printf("  %s  ours %7.3f ms (%5.0f MB/s GBK)  kernel %6.3f ms\n", what, ours * 1000.0,
                double(bytes) / 1048576.0 / ours, all[0].kernel * 1000.0);
    for (size_t i = 1; i < all.size(); ++i) {
        double ratio = all[i].best / ours, target = targets[i - 1];
        bool met = target >= 1.0 ? ratio > 1.0 : ratio >= target;
        if (judged)
            verdict.Check(met);
        std::printf("         %-16s %7.3f ms  ours/peer %.2f  (%s %s%.2f: %s)  kernel %6.3f ms\n", all[i].name,
                    all[i].best * 1000.0, ratio, judged ? "target" : "not judged here; at x1", target >= 1.0 ? "> " : ">= ",
                    target, met ? "met" : judged ? "MISSED" : "missed", all[i].kernel * 1000.0);
    }
}

// One document at one size: parse and write races against the peers.
void Run(const char* name, int scale, const std::wstring& text, int rounds, Verdict& verdict) {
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
    verdict.Check(agree);

    std::printf("%s x%d: %.1f KB as GBK, %.1f KB as UTF-8, best of %d rounds%s\n", name, scale, gbk.size() / 1024.0,
                utf8.size() / 1024.0, n, agree ? "" : "  CONTENDERS DISAGREE");
    // Parse speed is a target at the documents' own sizes; at the larger
    // sizes only the write is (its cost must not grow faster than the text).
    Report("parse", parse, gbk.size(), {0.6, 1.0, 1.0}, verdict, scale == 1);
    Report("write", write, write[0].answer, {0.6, 1.0}, verdict);
    std::fflush(stdout);
}

// Wall time of one call.
template <typename Work>
double WallSeconds(Work work) {
    static const double tick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / double(f.QuadPart);
    }();
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    work();
    QueryPerformanceCounter(&b);
    return double(b.QuadPart - a.QuadPart) * tick;
}

// Processor time of one call, best of a few (the clock counts in 10 ms steps,
// so each is repeated for a tenth of a second), with its kernel part.
template <typename Setup, typename Work>
Cpu Timed(Setup setup, Work work) {
    Cpu best{1e30, 0};
    for (int r = 0; r < 5; ++r) {
        Cpu spent;
        int runs = 0;
        while (spent.Total() < 0.1) {
            setup();
            Cpu t0 = ThreadCpu();
            work();
            Cpu t1 = ThreadCpu();
            spent.user += t1.user - t0.user;
            spent.kernel += t1.kernel - t0.kernel;
            ++runs;
        }
        if (spent.Total() / runs < best.Total())
            best = Cpu{spent.user / runs, spent.kernel / runs};
    }
    return best;
}

// Where one parse of the document spends its time, against RapidJSON's. Then
// the same parse races the peers once more with their memory kept from run to
// run (RapidJSON's pool over one buffer, the UTF-16 text in one buffer): on a
// machine where fresh memory is dear the peers' default allocation dwarfs
// their parse, and these figures show the parse alone. They are shown for
// where the time goes, not judged: the targets are the races'.
void Split(const char* name, const std::wstring& text) {
    const std::string gbk = Convert(text, 936), utf8 = Convert(text, CP_UTF8);
    const std::wstring wide = ToUtf16(gbk);
    intptr_t nodes0 = Json_LiveNodes(), blocks0 = Json_LiveBlocks();
    intptr_t nodes = 0, blocks = 0;
    {
        JsonDoc d;
        d.Parse(gbk.c_str());
        nodes = Json_LiveNodes() - nodes0;
        blocks = Json_LiveBlocks() - blocks0;
    }
    Cpu convert = Timed([] {}, [&] { volatile size_t k = ToUtf16(gbk).size(); (void)k; });
    JsonDoc* doc = nullptr;
    Cpu parse = Timed([&] { delete doc; doc = new JsonDoc; }, [&] { doc->Parse(gbk.c_str()); });
    Cpu destroy = Timed([&] { doc->Parse(gbk.c_str()); }, [&] { doc->Clear(); });
    Cpu parseW = Timed([&] { doc->Clear(); }, [&] { doc->ParseW(wide.c_str()); });
    delete doc;
    rapidjson::Document* rd = nullptr;
    Cpu rparse = Timed([&] { delete rd; rd = new rapidjson::Document; }, [&] { rd->Parse(utf8.c_str()); });
    Cpu rfree = Timed(
        [&] {
            delete rd;
            rd = new rapidjson::Document;
            rd->Parse(utf8.c_str());
        },
        [&] {
            delete rd;
            rd = nullptr;
        });
    delete rd;
    // Interleaved single runs, the quickest of each counts: on a busy machine
    // the quickest run is the one that was not disturbed.
    std::vector<char> keep(gbk.size() * 24 + (1u << 20));
    std::wstring keptWide(gbk.size() + 1, L'\0');
    double ours = 1e30, rkept = 1e30, r16kept = 1e30;
    int rounds = 0;
    for (double spent = 0; rounds < 20 || (spent < 1.5 && rounds < 2000); ++rounds) {
        Cpu t0 = ThreadCpu();
        ours = std::min(ours, WallSeconds([&] {
            JsonDoc d;
            d.Parse(gbk.c_str());
        }));
        rkept = std::min(rkept, WallSeconds([&] {
            rapidjson::MemoryPoolAllocator<> pool(keep.data(), keep.size());
            rapidjson::Document d(&pool);
            d.Parse(utf8.c_str());
        }));
        r16kept = std::min(r16kept, WallSeconds([&] {
            size_t n = Text_GbkToWide(gbk.data(), gbk.size(), keptWide.data());
            keptWide[n == SIZE_MAX ? 0 : n] = 0;
            rapidjson::MemoryPoolAllocator<> pool(keep.data(), keep.size());
            Rapid16 d(&pool);
            d.Parse(keptWide.c_str());
        }));
        spent += ThreadCpu().Total() - t0.Total();
    }
    auto ms = [](const Cpu& c) { return c.Total() * 1e3; };
    auto ks = [](const Cpu& c) { return c.kernel * 1e3; };
    std::printf("  %s: %ld nodes in %ld blocks\n", name, static_cast<long>(nodes), static_cast<long>(blocks));
    std::printf("    GBK->UTF-16 %.2f ms, Parse %.2f ms, destroy %.2f ms, ParseW %.2f ms; rapidjson parse %.2f ms, "
                "free %.2f ms (%.2fx in all)\n",
                ms(convert), ms(parse), ms(destroy), ms(parseW), ms(rparse), ms(rfree),
                (parse.Total() + destroy.Total()) / (rparse.Total() + rfree.Total()));
    std::printf("    of which in the kernel: %.2f, %.2f, %.2f, %.2f; %.2f, %.2f ms\n", ks(convert), ks(parse),
                ks(destroy), ks(parseW), ks(rparse), ks(rfree));
    std::printf("    memory kept (quickest of %d): ours parse and free %.2f ms; rapidjson %.2f ms, ours/peer %.2f; "
                "gbk+rapidjson16 %.2f ms, ours/peer %.2f\n",
                rounds, ours * 1e3, rkept * 1e3, rkept / ours, r16kept * 1e3, r16kept / ours);
    std::fflush(stdout);
}

// What memory fresh from the system costs here: a block of 4 MB taken,
// touched page by page and given back.
double FreshPageMicroseconds() {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        QueryPerformanceCounter(&a);
        volatile char* p = static_cast<volatile char*>(std::malloc(4u << 20));
        if (!p)
            return 0;
        for (size_t i = 0; i < (4u << 20); i += 4096)
            p[i] = 1;
        std::free(const_cast<char*>(p));
        QueryPerformanceCounter(&b);
        best = std::min(best, double(b.QuadPart - a.QuadPart) * 1e6 / double(f.QuadPart) / 1024.0);
    }
    return best;
}

int g_rounds = 5;
std::vector<int> g_scales = {1, 4, 16};
int g_exit = 0;
const char* g_loop[3] = {};

// One contender on one document, over and over for the time given.
int Loop(const char* what, const char* docName, double seconds) {
    std::wstring text = std::strcmp(docName, "chinese") == 0  ? ChineseList(1)
                        : std::strcmp(docName, "nested") == 0 ? Nested(1)
                                                              : Catalogue(1);
    const std::string gbk = Convert(text, 936), utf8 = Convert(text, CP_UTF8);
    JsonDoc doc;
    doc.Parse(gbk.c_str());
    std::vector<char> keep(std::strcmp(what, "rapidjson-kept") == 0 ? gbk.size() * 24 + (1u << 20) : 0);
    size_t sum = 0;
    int runs = 0;
    // The quickest run, as a wall time: the figure least moved by the rest of the machine.
    double quickest = 1e30;
    for (double t0 = ThreadCpu().Total(); ThreadCpu().Total() - t0 < seconds; ++runs) {
        quickest = std::min(quickest, WallSeconds([&] {
            if (std::strcmp(what, "write") == 0) {
                sum += doc.ToJson().size();
            } else if (std::strcmp(what, "rapidjson") == 0) {
                rapidjson::Document d;
                d.Parse(utf8.c_str());
                sum += d.MemberCount();
            } else if (std::strcmp(what, "rapidjson-kept") == 0) {
                rapidjson::MemoryPoolAllocator<> pool(keep.data(), keep.size());
                rapidjson::Document d(&pool);
                d.Parse(utf8.c_str());
                sum += d.MemberCount();
            } else {
                JsonDoc d;
                d.Parse(gbk.c_str());
                sum += static_cast<size_t>(d.GetCount());
            }
        }));
    }
    std::printf("%s %s: %d runs, %.3f ms each, quickest %.3f ms (%zu)\n", what, docName, runs, seconds * 1e3 / runs,
                quickest * 1e3, sum);
    return 0;
}

DWORD WINAPI Main(void*) {
    if (g_loop[0]) {
        g_exit = Loop(g_loop[0], g_loop[1], std::atof(g_loop[2]));
        return 0;
    }
    std::printf("speed ratios ours/peer are the peer's time over ours (above 1: ours is faster)\n");
    std::printf("fresh memory costs %.2f us a page here\n", FreshPageMicroseconds());
    std::fflush(stdout);
    Verdict v;
    for (int scale : g_scales) {
        Run("ROM catalogue", scale, Catalogue(scale), g_rounds, v);
        Run("Chinese list", scale, ChineseList(scale), g_rounds, v);
        Run("deeply nested", scale, Nested(scale), g_rounds, v);
    }
    std::printf("split of one parse (document at x%d; processor time, best of five):\n", g_scales.front());
    Split("ROM catalogue", Catalogue(g_scales.front()));
    Split("Chinese list", ChineseList(g_scales.front()));
    Split("deeply nested", Nested(g_scales.front()));
    std::printf("%s\n", v.allMet ? "every target met" : "some target MISSED");
    g_exit = v.allMet ? 0 : 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--loop") == 0) {
        g_loop[0] = argv[2];
        g_loop[1] = argv[3];
        g_loop[2] = argv[4];
    } else if (argc > 1)
        g_rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2 && !g_loop[0]) {
        g_scales.clear();
        for (const char* p = argv[2]; *p;) {
            int k = std::atoi(p);
            if (k >= 1 && k <= 64)
                g_scales.push_back(k);
            while (*p && *p != ',')
                ++p;
            if (*p == ',')
                ++p;
        }
        if (g_scales.empty())
            g_scales.push_back(1);
    }
    // The peers recurse on nesting; give them room.
    HANDLE h = CreateThread(nullptr, 512u << 20, Main, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!h)
        return 2;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return g_exit;
}
