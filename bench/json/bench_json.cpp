// Parse and serialise speed of JsonDoc against RapidJSON's DOM and nlohmann-json
// on three generated documents: a ROM catalogue answer (about 2 MB), a list
// answer with Chinese text (about 200 KB) and a deeply nested document (about
// 1 MB). JsonDoc reads and writes GBK; the peers read and write UTF-8.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "service/json_doc.h"

namespace {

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
    for (int i = 0; s.size() < 100000; ++i) {  // about 200 KB once in GBK or UTF-8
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

double Seconds(const std::function<void()>& f, int rounds) {
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        QueryPerformanceCounter(&a);
        f();
        QueryPerformanceCounter(&b);
        double t = double(b.QuadPart - a.QuadPart) / double(freq.QuadPart);
        if (t < best)
            best = t;
    }
    return best;
}

void Run(const char* name, const std::wstring& text) {
    const std::string gbk = Convert(text, 936), utf8 = Convert(text, CP_UTF8);
    const int rounds = 7;
    size_t outOurs = 0, outRapid = 0, outNl = 0;
    bool ok = true;

    double pOurs = Seconds([&] { JsonDoc d; ok = ok && d.Parse(gbk.c_str()); }, rounds);
    JsonDoc doc;
    doc.Parse(gbk.c_str());
    double sOurs = Seconds([&] { outOurs = doc.ToJson().size(); }, rounds);

    double pRapid = Seconds([&] { rapidjson::Document d; d.Parse(utf8.c_str()); ok = ok && !d.HasParseError(); }, rounds);
    rapidjson::Document rd;
    rd.Parse(utf8.c_str());
    double sRapid = Seconds([&] {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        rd.Accept(w);
        outRapid = sb.GetSize();
    }, rounds);

    double pNl = Seconds([&] { auto j = nlohmann::json::parse(utf8, nullptr, false); ok = ok && !j.is_discarded(); }, rounds);
    nlohmann::json nj = nlohmann::json::parse(utf8, nullptr, false);
    double sNl = Seconds([&] { outNl = nj.dump().size(); }, rounds);

    auto mbs = [](size_t bytes, double s) { return double(bytes) / 1048576.0 / s; };
    double po = mbs(gbk.size(), pOurs), pr = mbs(utf8.size(), pRapid), pn = mbs(utf8.size(), pNl);
    double so = mbs(outOurs, sOurs), sr = mbs(outRapid, sRapid), sn = mbs(outNl, sNl);
    std::printf("%-18s %8.1f KB GBK | parse MB/s ours %6.1f  rapidjson %6.1f (%.2f)  nlohmann %6.1f (%.2f)\n", name,
                gbk.size() / 1024.0, po, pr, po / pr, pn, po / pn);
    std::printf("%-18s %11s | write MB/s ours %6.1f  rapidjson %6.1f (%.2f)  nlohmann %6.1f (%.2f)%s\n", "", "", so,
                sr, so / sr, sn, so / sn, ok ? "" : "  PARSE FAILED");
}

DWORD WINAPI Main(void*) {
    std::printf("ratios are ours : theirs (above 1 means ours is faster)\n");
    Run("ROM catalogue", Catalogue());
    Run("Chinese list", ChineseList());
    Run("deeply nested", Nested());
    return 0;
}

}  // namespace

int main() {
    // The peers recurse on nesting; give them room.
    HANDLE h = CreateThread(nullptr, 512u << 20, Main, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!h)
        return 1;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return 0;
}
