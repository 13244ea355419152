// Benchmark: the cost of HttpClient (Http_Get) and SqliteDb over the plain
// platform and library calls doing the same work, printed as ratios.
//   bench_http_sqlite [http://127.0.0.1:PORT/ [ROUNDS]]
// The HTTP part is skipped without an address; ROUNDS (default 1) repeats it.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/http_client.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "sqlite3.h"

namespace {

// Returns seconds, not milliseconds; the counter's frequency is read once, on the first call, and
// kept in the static for every later call.
double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Converts GBK to UTF-8 with SqliteDb's own conversion, so the raw roads store the same bytes the
// class road stores.
std::string ToUtf8(const std::string& gbk) { return SqliteDb_TextToUtf8(gbk); }

// ---- HTTP -------------------------------------------------------------------

// freshSession: open and close the session (and so the connection) per request,
// as one HttpClient per request does; else one session and connection for all.
size_t PlainWinHttpLoop(const std::wstring& host, INTERNET_PORT port, const wchar_t* path, int n,
                        bool freshSession = false) {
    // One session and one connection serve the whole loop unless freshSession is set; then each
    // request after the first reopens both, so n requests use n sessions.
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connect = WinHttpConnect(session, host.c_str(), port, 0);
    size_t bytes = 0;
    // The 64 KiB buffer is reused for every read; bytes sums the raw body bytes of all n requests,
    // each read until WinHttpReadData gives zero bytes.
    std::vector<char> buf(65536);
    for (int i = 0; i < n; ++i) {
        if (freshSession && i > 0) {
            WinHttpCloseHandle(connect);
            WinHttpCloseHandle(session);
            session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
            connect = WinHttpConnect(session, host.c_str(), port, 0);
        }
        HINTERNET req = WinHttpOpenRequest(connect, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
        // A request whose send or receive fails adds nothing to bytes and is still closed.
        if (WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) &&
            WinHttpReceiveResponse(req, nullptr)) {
            DWORD got = 0;
            while (WinHttpReadData(req, buf.data(), static_cast<DWORD>(buf.size()), &got) && got)
                bytes += got;
        }
        WinHttpCloseHandle(req);
    }
    WinHttpCloseHandle(connect);
    WinHttpCloseHandle(session);
    return bytes;
}

// Each round makes n = 1000 requests on each of the three roads: Http_Get, plain WinHTTP on one
// session, and plain WinHTTP with a session per request.
void BenchHttp(const std::string& base, int rounds) {
    const int n = 1000;
    std::string url = base + "client/init.php?t=0";
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    // The lengths set to -1 make WinHttpCrackUrl point into wurl rather than copy, so host and
    // path are copied below while wurl is still alive.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    std::wstring wurl = HttpClient_AnsiToWide(url);
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) {
        printf("http: cannot read the address %s\n", base.c_str());
        return;
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The extra info directly follows the path in wurl, so the summed length keeps the query:
    // "/client/init.php" plus "?t=0".
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);

    // Warm both roads once.
    if (Http_Get(url).empty()) {
        // An empty text from Http_Get is taken as no answer, and the whole HTTP part is skipped.
        printf("http: no answer from %s\n", url.c_str());
        return;
    }
    // Five plain requests warm the plain road as the Http_Get call above warmed the class road.
    PlainWinHttpLoop(host, parts.nPort, path.c_str(), 5);

    // Interleaved rounds, best of each, so a busy machine favours neither road.
    double tClass = 1e9, tPlain = 1e9, tFresh = 1e9;
    size_t classBytes = 0, plainBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        double t0 = Now();
        // Reset each round, so the printed byte count is one round's 1000 answers.
        classBytes = 0;
        for (int i = 0; i < n; ++i) classBytes += Http_Get(url).size();
        tClass = std::min(tClass, Now() - t0);
        t0 = Now();
        plainBytes = PlainWinHttpLoop(host, parts.nPort, path.c_str(), n);
        tPlain = std::min(tPlain, Now() - t0);
        t0 = Now();
        PlainWinHttpLoop(host, parts.nPort, path.c_str(), n, true);
        tFresh = std::min(tFresh, Now() - t0);
    }
    // A ratio above 1 means Http_Get took longer than the plain loop it is compared with.
    printf("http (best of %d): %d x Http_Get %.3f s (%zu bytes of GBK text), plain WinHTTP one "
           "session %.3f s (%zu raw bytes), ratio %.2f; plain WinHTTP with a session per request "
           "%.3f s, ratio %.2f\n",
           rounds, n, tClass, classBytes, tPlain, plainBytes, tClass / tPlain, tFresh,
           tClass / tFresh);
}

// ---- SQLite -----------------------------------------------------------------

struct Row {
    std::string text, key;  // GBK
};

// Brands cycle every five rows and the key's suffix every 97: row 7 gives text "OPPO P7 Pro" and
// key "OPPO P7 Pro key7".
std::vector<Row> MakeRows(int n) {
    const char* brands[] = {"华为", "小米", "OPPO", "vivo", "荣耀"};
    std::vector<Row> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::string t = std::string(brands[i % 5]) + " P" + std::to_string(i) + " Pro";
        rows.push_back({t, t + " key" + std::to_string(i % 97)});
    }
    return rows;
}

const char kCreate[] = "create table search_cache (text TEXT, key TEXT)";
const char kInsert[] = "insert into search_cache (text, key) values (?, ?)";
const char kLike[] = "select text, key from search_cache where key like ? limit 25";

// Only the transaction of inserts is timed; opening, creating the table and closing fall outside
// t0.
double FillClass(const std::vector<Row>& rows) {
    SqliteDb db;
    db.Open(nullptr, {}, true);
    db.Execute(kCreate);
    double t0 = Now();
    db.Begin();
    for (const Row& r : rows) db.Execute(kInsert, r.text.c_str(), r.key.c_str());
    db.Commit();
    double t = Now() - t0;
    db.Close();
    return t;
}

// convert: the raw road converts GBK itself (the same input), else it gets UTF-8 ready-made.
double FillRaw(const std::vector<Row>& rows, bool convert) {
    // With convert false, the UTF-8 copies are made before t0, so the timed loop stores ready
    // text; with convert true, each row is converted inside the timed loop.
    std::vector<Row> utf8;
    if (!convert)
        for (const Row& r : rows) utf8.push_back({ToUtf8(r.text), ToUtf8(r.key)});
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    double t0 = Now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        sqlite3_stmt* st = nullptr;
        // Each row prepares and finalizes its own statement, so statement setup is part of every
        // insert's cost.
        sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
        std::string a = convert ? ToUtf8(rows[i].text) : utf8[i].text;
        std::string b = convert ? ToUtf8(rows[i].key) : utf8[i].key;
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because a and b end with
        // this iteration.
        sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    double t = Now() - t0;
    sqlite3_close(db);
    return t;
}

// The table is filled before t0; only the n queries are timed. seen is added to, never reset, so
// across calls it holds a running total.
double LikeClass(const std::vector<Row>& rows, int n, size_t* seen) {
    SqliteDb db;
    db.Open(nullptr, {}, true);
    db.Execute(kCreate);
    db.Begin();
    for (const Row& r : rows) db.Execute(kInsert, r.text.c_str(), r.key.c_str());
    db.Commit();
    // The pattern is built once from "P1 Pro"; the query's limit caps each answer at 25 rows.
    std::string pattern = Text_LikePattern("P1 Pro");
    double t0 = Now();
    for (int i = 0; i < n; ++i) {
        SqliteDb::Stmt st = db.Query(kLike, pattern.c_str());
        while (SqliteDb::Step(st)) *seen += SqliteDb::ColumnText(st, 0).size();
        SqliteDb::Finalize(st);
    }
    double t = Now() - t0;
    db.Close();
    return t;
}

double LikeRaw(const std::vector<Row>& rows, int n, size_t* seen) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
        std::string a = ToUtf8(r.text), b = ToUtf8(r.key);
        sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The raw table holds UTF-8, so the pattern is converted the same way before binding.
    std::string pattern = ToUtf8(Text_LikePattern("P1 Pro"));
    double t0 = Now();
    for (int i = 0; i < n; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kLike, -1, &st, nullptr);
        sqlite3_bind_text(st, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // sqlite3_column_text gives null for a NULL value; an empty text stands in then.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            *seen += Text_Utf8ToAnsi(t ? t : "").size();  // the reader wants GBK too
        }
        sqlite3_finalize(st);
    }
    double t = Now() - t0;
    sqlite3_close(db);
    return t;
}

void BenchSqlite() {
    std::vector<Row> rows = MakeRows(20000);
    // Interleaved rounds, best of each: neither side gets the warm heap alone.
    double cls = 1e9, rawConv = 1e9, rawUtf8 = 1e9;
    // Seven interleaved fill rounds and the minimum of each road is kept.
    for (int i = 0; i < 7; ++i) {
        cls = std::min(cls, FillClass(rows));
        rawConv = std::min(rawConv, FillRaw(rows, true));
        rawUtf8 = std::min(rawUtf8, FillRaw(rows, false));
    }
    printf("sqlite fill 20000 rows: SqliteDb %.4f s, raw converting %.4f s (ratio %.3f), "
           "raw with UTF-8 ready %.4f s (ratio %.3f)\n",
           cls, rawConv, cls / rawConv, rawUtf8, cls / rawUtf8);

    // a and b are not reset between the three rounds, so the printed bytes are totals over 3000
    // queries per road.
    size_t a = 0, b = 0;
    double lc = 1e9, lr = 1e9;
    for (int i = 0; i < 3; ++i) {
        lc = std::min(lc, LikeClass(rows, 1000, &a));
        lr = std::min(lr, LikeRaw(rows, 1000, &b));
    }
    printf("sqlite 1000 LIKE queries of 25 rows: SqliteDb %.4f s, raw %.4f s, ratio %.3f "
           "(%zu / %zu bytes read)\n",
           lc, lr, lc / lr, a, b);
}

}  // namespace

// argv[1] is the service's base address and argv[2] the rounds, used only when positive; the
// SQLite part runs whether or not an address is given.
int main(int argc, char** argv) {
    if (argc > 1)
        BenchHttp(argv[1], argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 1);
    else
        printf("http: skipped (no fake service address given)\n");
    BenchSqlite();
    return 0;
}
