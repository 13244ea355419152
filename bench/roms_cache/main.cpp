// Benchmark: filling the ROM search cache from the 20 000-device catalogue and
// querying it per keystroke, against the same work done with RapidJSON and raw
// sqlite3 calls. Both sides decrypt the same cipher text with Authcode_Apply.
//   bench_roms_cache [CATALOGUE.json [ROUNDS]]
// CATALOGUE.json is the UTF-8 plaintext the fake service serves for roms-large;
// by default the one the build writes beside the program (catalogue_large.json).
// ROUNDS (default 9): fills timed per side, the best and the median printed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "pages/roms_cache.h"
#include "service/authcode.h"
#include "service/json_doc.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "sqlite3.h"

namespace {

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

bool ReadFile(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    std::fclose(f);
    return true;
}

std::string GbkToUtf8(const std::string& gbk) {
    int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), w.data(), n);
    int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

// Spaces of a UTF-8 text: the ASCII space and U+3000 (E3 80 80).
std::string RemoveSpacesUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ')
            continue;
        if (static_cast<unsigned char>(s[i]) == 0xE3 && i + 2 < s.size() &&
            static_cast<unsigned char>(s[i + 1]) == 0x80 && static_cast<unsigned char>(s[i + 2]) == 0x80) {
            i += 2;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

struct Phases {
    double decrypt = 0, convert = 0, parse = 0, fill = 0;
    int rows = 0;
    double Total() const { return decrypt + convert + parse + fill; }
};

// (a) the program's road: decrypt, JsonDoc, RomsCache_Reset + RomsCache_Fill.
Phases OursFill(const std::string& cipher, SqliteDb* db) {
    Phases p;
    double t0 = Now();
    std::string plain = Authcode_Apply(cipher, AUTHCODE_DECRYPT, Settings_ResponseKey());
    double t1 = Now();
    JsonDoc doc;
    doc.Parse(plain.c_str());
    double t2 = Now();
    RomsCache_Reset(db);
    p.rows = RomsCache_Fill(db, doc);
    double t3 = Now();
    p.decrypt = t1 - t0;
    p.parse = t2 - t1;
    p.fill = t3 - t2;
    return p;
}

// (b) the same work raw: decrypt alike, RapidJSON over UTF-8, one prepared
// INSERT with bound UTF-8 texts inside one transaction.
Phases RawFill(const std::string& cipher, sqlite3** out) {
    Phases p;
    double t0 = Now();
    std::string plain = Authcode_Apply(cipher, AUTHCODE_DECRYPT, Settings_ResponseKey());
    double t1 = Now();
    std::string utf8 = GbkToUtf8(plain);  // the cipher answers GBK; RapidJSON reads UTF-8
    double t2 = Now();
    rapidjson::Document doc;
    doc.Parse(utf8.c_str(), utf8.size());
    double t3 = Now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, kRomsCacheCreateSql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO search_cache (brand,device,hardware,showlist,kw) VALUES (?,?,?,?,?)", -1,
                       &st, nullptr);
    auto insert = [&](const std::string& b, const std::string& d, const std::string* h, const std::string& show) {
        std::string kw = RemoveSpacesUtf8(show);
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, d.data(), static_cast<int>(d.size()), SQLITE_TRANSIENT);
        if (h)
            sqlite3_bind_text(st, 3, h->data(), static_cast<int>(h->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 3);
        sqlite3_bind_text(st, 4, show.data(), static_cast<int>(show.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, kw.data(), static_cast<int>(kw.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_DONE)
            ++p.rows;
    };
    if (doc.IsObject()) {
        for (auto& brand : doc.GetObject()) {
            std::string b(brand.name.GetString(), brand.name.GetStringLength());
            if (!brand.value.IsObject())
                continue;
            for (auto& device : brand.value.GetObject()) {
                std::string d(device.name.GetString(), device.name.GetStringLength());
                std::string show = b + " " + d;
                insert(b, d, nullptr, show);
                if (!device.value.IsArray())
                    continue;
                for (auto& hw : device.value.GetArray()) {
                    if (!hw.IsString())
                        continue;
                    std::string h(hw.GetString(), hw.GetStringLength());
                    insert(b, d, &h, b + " " + d + u8"（" + h + u8"）");
                }
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    double t4 = Now();
    p.decrypt = t1 - t0;
    p.convert = t2 - t1;
    p.parse = t3 - t2;
    p.fill = t4 - t3;
    *out = db;
    return p;
}

// The suggestion query as raw calls: same SQL, pattern bound as UTF-8, every
// column read as the page reads it.
int RawSuggest(sqlite3* db, const std::string& gbkKeyword) {
    std::string pattern = GbkToUtf8(Text_LikePattern(gbkKeyword));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM search_cache WHERE kw LIKE ? ORDER BY brand ASC, device ASC, hardware ASC "
                       "LIMIT 25",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    int n = 0;
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        bytes += static_cast<size_t>(sqlite3_column_int(st, 0));
        for (int c = 1; c <= 4; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t)
                bytes += std::string(reinterpret_cast<const char*>(t)).size();
        }
    }
    sqlite3_finalize(st);
    return n + static_cast<int>(bytes & 0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Default: the catalogue the build wrote beside the program.
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        char exe[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
        path.assign(exe, n);
        path = path.substr(0, path.find_last_of("\\/") + 1) + "catalogue_large.json";
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::string catalogue;
    if (!ReadFile(path.c_str(), &catalogue) || catalogue.empty()) {
        std::printf("cannot read %s\nusage: bench_roms_cache [CATALOGUE.json [ROUNDS]]\n", path.c_str());
        return 1;
    }
    // The server encrypts the UTF-8 plaintext; the cipher takes the bytes as they are.
    const std::string cipher = Authcode_Apply(catalogue, AUTHCODE_ENCRYPT, Settings_ResponseKey());
    std::printf("catalogue: %zu bytes UTF-8, %zu bytes cipher text, %d rounds (best and median)\n",
                catalogue.size(), cipher.size(), rounds);

    SqliteDb ours;
    sqlite3* raw = nullptr;
    std::vector<Phases> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(OursFill(cipher, &ours));
        if (raw)
            sqlite3_close(raw);
        b.push_back(RawFill(cipher, &raw));
    }
    if (a.back().rows != b.back().rows)
        std::printf("ROW COUNTS DIFFER: ours %d, raw %d\n", a.back().rows, b.back().rows);
    auto best = [](const std::vector<Phases>& v) {
        return *std::min_element(v.begin(), v.end(),
                                 [](const Phases& x, const Phases& y) { return x.Total() < y.Total(); });
    };
    auto med = [](const std::vector<Phases>& v, bool withDecrypt) {
        std::vector<double> t;
        for (const Phases& p : v)
            t.push_back(withDecrypt ? p.Total() : p.Total() - p.decrypt);
        return Median(t);
    };
    const Phases pa = best(a), pb = best(b);
    std::printf("fill (%d rows)     ours %7.1f ms = decrypt %6.1f + parse %6.1f + fill %6.1f\n", pa.rows,
                pa.Total() * 1e3, pa.decrypt * 1e3, pa.parse * 1e3, pa.fill * 1e3);
    std::printf("                   raw  %7.1f ms = decrypt %6.1f + to UTF-8 %5.1f + parse %6.1f + fill %6.1f\n",
                pb.Total() * 1e3, pb.decrypt * 1e3, pb.convert * 1e3, pb.parse * 1e3, pb.fill * 1e3);
    std::printf("  ratio ours/raw   best %.2f  median %.2f  (target at most 1.30)\n", pa.Total() / pb.Total(),
                med(a, true) / med(b, true));
    std::printf("  without decrypt  best %.2f  median %.2f  (parse + fill only)\n",
                (pa.Total() - pa.decrypt) / (pb.Total() - pb.decrypt), med(a, false) / med(b, false));

    // (c) one suggestion query per keystroke while a keyword is typed.
    const char* typed[] = {"小米 11 Ultra", "华为 Mate 40 Pro", "Redmi Note 12", "rmx35",
                           "畅享 20", "iQOO Neo", "V2185A", "Find X5"};
    std::vector<std::string> keys;
    for (const char* word : typed) {
        // One prefix per typed character (a GBK character is two bytes).
        std::string w(word);
        for (size_t n = 0; n < w.size();) {
            n += static_cast<unsigned char>(w[n]) >= 0x81 && n + 1 < w.size() ? 2 : 1;
            keys.push_back(w.substr(0, n));
        }
    }
    // Per keystroke the best of a few calls (the machine is shared), ours and
    // raw interleaved so that both see the same load.
    const int repeat = 5;
    auto timeKeys = [&](auto&& call) {
        std::vector<double> best(keys.size(), 1e9);
        for (int r = 0; r < repeat; ++r)
            for (size_t k = 0; k < keys.size(); ++k) {
                double q = Now();
                call(keys[k]);
                best[k] = std::min(best[k], Now() - q);
            }
        return best;
    };
    int rowsOurs = 0, rowsRaw = 0;
    std::vector<double> bo = timeKeys([&](const std::string& key) {
        std::vector<RomsCacheRow> rows;
        rowsOurs += RomsCache_Suggest(&ours, key, &rows);
    });
    std::vector<double> br = timeKeys([&](const std::string& key) { rowsRaw += RawSuggest(raw, key); });
    if (rowsOurs != rowsRaw)
        std::printf("SUGGESTION ROWS DIFFER: ours %d, raw %d\n", rowsOurs, rowsRaw);
    auto mean = [](const std::vector<double>& v) {
        double t = 0;
        for (double x : v)
            t += x;
        return t / static_cast<double>(v.size());
    };
    const size_t slow = static_cast<size_t>(std::max_element(bo.begin(), bo.end()) - bo.begin());
    std::printf("suggest (%zu typed prefixes)  ours %6.0f us/call  raw %6.0f us/call  ratio %.2f\n", keys.size(),
                mean(bo) * 1e6, mean(br) * 1e6, mean(bo) / mean(br));
    std::printf("  slowest keystroke ours %.1f ms (raw %.1f ms), frame 16.7 ms\n", bo[slow] * 1e3, br[slow] * 1e3);

    // For comparison only (the program adds no index): a covering index in the
    // query's order lets SQLite stop after 25 matches instead of sorting them all.
    double t0 = Now();
    sqlite3_exec(raw, "CREATE INDEX search_order ON search_cache(brand,device,hardware,kw)", nullptr, nullptr,
                 nullptr);
    const double tIndex = Now() - t0;
    std::vector<double> bi = timeKeys([&](const std::string& key) { RawSuggest(raw, key); });
    std::printf("  raw with an ordered covering index: %6.0f us/call, slowest %.1f ms (index built in %.1f ms)\n",
                mean(bi) * 1e6, *std::max_element(bi.begin(), bi.end()) * 1e3, tIndex * 1e3);
    ours.Close();
    sqlite3_close(raw);
    return 0;
}
