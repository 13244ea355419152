// Benchmark: what a large answer costs on the road from WinHTTP to a list's verdict,
// against plain WinHTTP reading the same bytes, per size. Each row is one answer of the
// fake service's "/_test/big" (a valid envelope whose "data" is an object of one long
// text, as the ROM list's big answers are): read and converted by HttpClient, converted
// alone, parsed, and the ROM list's whole road up to its error panel (exchange, parse,
// decryption of "data", status) with the most memory it holds at once; and the decryption of a "data" text as long as the body
// (form-safe Base64 whose check fails only at its end, as a tampered one does). A cost in proportion to the size keeps ms per MiB flat.
//   bench_http_bodies [http://127.0.0.1:PORT/] [SIZES, e.g. 1,16,64,256 [ROUNDS]]
// Without an address it takes TARVOMI_FAKE_API (TARVOMI_TEST_FAKE_API=1 under wine-run).
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../bench_clock.h"
#include "service/authcode.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/text_codec.h"
#include "settings.h"

namespace {

constexpr double kMiB = 1048576.0;

struct Target {
    std::wstring host, path;
    INTERNET_PORT port = 0;
};

bool Crack(const std::string& url, Target* t) {
    std::wstring wurl = HttpClient_AnsiToWide(url);
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return false;
    t->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    t->port = parts.nPort;
    return true;
}

// The peer: one GET whose body is read in 64 KiB pieces and let go.
size_t Plain_Read(const Target& t) {
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connect = WinHttpConnect(session, t.host.c_str(), t.port, 0);
    HINTERNET req = WinHttpOpenRequest(connect, L"GET", t.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    size_t bytes = 0;
    static std::vector<char> buf(65536);
    if (WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) &&
        WinHttpReceiveResponse(req, nullptr)) {
        DWORD got = 0;
        while (WinHttpReadData(req, buf.data(), static_cast<DWORD>(buf.size()), &got) && got) bytes += got;
    }
    WinHttpCloseHandle(req);
    WinHttpCloseHandle(connect);
    WinHttpCloseHandle(session);
    return bytes;
}

// The ROM list's road to its verdict: 200 and a plaintext, or the error panel.
bool List_Road(const std::string& url, size_t* textBytes) {
    std::string body = Http_Get(url);
    *textBytes = body.size();
    JsonDoc doc;
    doc.Parse(body.c_str());
    std::string plain = Authcode_Apply(doc.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    return doc.GetInt("status") == 200 && !plain.empty();
}

double Best(int rounds, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        double t0 = Now_Ms();
        run();
        best = std::min(best, Now_Ms() - t0);
    }
    return best;
}

// A cipher text of about bytes: the prefix, then the form-safe Base64 of pseudo-random bytes.
std::string Cipher_Like(size_t bytes) {
    std::string raw(bytes / 4 * 3, '\0');
    uint32_t seed = 7;
    for (char& c : raw) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::string b64 = Base64_Encode(raw), out = "1a2b";
    out.reserve(b64.size() * 2);
    for (char c : b64) {
        if (c == '+') out += "[a]";
        else if (c == '/') out += "[c]";
        else if (c != '=') out += c;
    }
    return out;
}

double CommitMiB() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return 0;
    return static_cast<double>(pmc.PagefileUsage) / kMiB;
}

struct Watch {
    volatile LONG stop = 0;
    double base = 0, peak = 0;
};

DWORD WINAPI Watch_Run(LPVOID p) {
    Watch* w = static_cast<Watch*>(p);
    while (!w->stop) {
        w->peak = std::max(w->peak, CommitMiB() - w->base);
        Sleep(1);
    }
    return 0;
}

// The most memory the process commits while run runs, above what it held before, by
// looking every millisecond (the system's own peak figure is not kept everywhere).
double PeakAbove(const std::function<void()>& run) {
    Watch w;
    w.base = CommitMiB();
    HANDLE t = CreateThread(nullptr, 0, Watch_Run, &w, 0, nullptr);
    run();
    InterlockedExchange(&w.stop, 1);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return std::max(w.peak, CommitMiB() - w.base);
}

std::vector<int> Sizes(const char* list) {
    std::vector<int> out;
    for (const char* p = list; *p;) {
        int v = atoi(p);
        if (v >= 1 && v <= 256) out.push_back(v);
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = getenv("TARVOMI_FAKE_API");
    std::string base = env ? env : "";
    int arg = 1;
    if (argc > arg && strncmp(argv[arg], "http", 4) == 0) base = argv[arg++];
    if (base.empty()) {
        printf("usage: bench_http_bodies [http://127.0.0.1:PORT/] [SIZES [ROUNDS]] (or TARVOMI_FAKE_API)\n");
        return 2;
    }
    std::vector<int> sizes = Sizes(argc > arg ? argv[arg] : "1,16,64,256");
    const int rounds = argc > arg + 1 && atoi(argv[arg + 1]) > 0 ? atoi(argv[arg + 1]) : 1;

    printf("best of %d; ms, and ms per MiB of the body in brackets; the most memory the list road holds at once\n",
           rounds);
    printf("%6s %16s %16s %16s %16s %16s %16s %9s %9s %10s\n", "MiB", "plain WinHTTP", "HttpClient text",
           "convert alone", "parse", "list road", "decrypt", "text/pl", "road/pl", "road MiB");
    for (int mb : sizes) {
        const std::string url = base + "_test/big?mb=" + std::to_string(mb);
        Target t;
        if (!Crack(url, &t)) {
            printf("cannot read the address %s\n", url.c_str());
            return 1;
        }
        const size_t expect = static_cast<size_t>(mb) << 20;
        size_t plainBytes = 0, textBytes = 0;
        if (Plain_Read(t) != expect) {
            printf("%d MiB: the service sent another length\n", mb);
            return 1;
        }
        // Each road holds only what it makes itself, as the program does.
        double plain = Best(rounds, [&] { plainBytes = Plain_Read(t); });
        double text = Best(rounds, [&] {
            HttpClient http;
            http.Open("GET", url);
            http.Send();
            textBytes = http.GetResponseText().size();
        });
        std::string raw;
        {
            HttpClient http;
            http.Open("GET", url);
            http.Send();
            raw = http.GetResponseBody();
        }
        double convert = Best(rounds, [&] { textBytes = Text_Utf8ToAnsi(raw).size(); });
        raw = std::string();
        std::string gbk = Http_Get(url);
        bool parsed = false;
        double parse = Best(rounds, [&] {
            JsonDoc doc;
            parsed = doc.Parse(gbk.c_str());
        });
        gbk = std::string();
        bool listed = true;
        double road = Best(rounds, [&] { listed = List_Road(url, &textBytes); });
        const double peak = PeakAbove([&] { List_Road(url, &textBytes); });
        std::string cipher = Cipher_Like(expect);
        bool opened = true;
        double decrypt = Best(rounds, [&] {
            opened = !Authcode_Apply(cipher, AUTHCODE_DECRYPT, Settings_ResponseKey()).empty();
        });
        cipher = std::string();
        printf("%6d %8.0f (%5.1f) %8.0f (%5.1f) %8.0f (%5.1f) %8.0f (%5.1f) %8.0f (%5.1f) %8.0f (%5.1f) %9.2f %9.2f "
               "%10.0f%s%s%s\n",
               mb, plain, plain / mb, text, text / mb, convert, convert / mb, parse, parse / mb, road, road / mb,
               decrypt, decrypt / mb, text / plain, road / plain, peak, parsed ? "" : "  (not parsed)",
               listed ? "  (listed?)" : "", opened ? "  (opened?)" : "");
        fflush(stdout);
        (void)plainBytes;
    }
    return 0;
}
