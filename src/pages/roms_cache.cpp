// The ROM search cache: builds the in-memory search_cache table from the
// catalogue and answers the suggestion and row queries over it.
#include "pages/roms_cache.h"

#include <windows.h>

#include "service/json_doc.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "sqlite3.h"
#include "ui/text_wide.h"

const char kRomsCacheCreateSql[] =
    "CREATE TABLE search_cache (id integer Primary Key AutoIncrement,brand char(50),device char(50),"
    "hardware char(50),showlist char(50),kw char(50))";

namespace {

constexpr char kInsertSql[] =
    "INSERT INTO search_cache (brand,device,hardware,showlist,kw) VALUES (?1,?2,?3,?4,?5)";
constexpr char kSuggestSql[] =
    "SELECT * FROM search_cache WHERE kw LIKE ? ORDER BY brand ASC, device ASC, hardware ASC LIMIT 25";
constexpr char kLookupSql[] = "SELECT brand,device,hardware FROM search_cache WHERE id = ?";

// Full-width parentheses around the hardware name in a display text (GBK).
constexpr char kOpenParen[] = "（";
constexpr char kCloseParen[] = "）";

// Rebuilds take this lock so that a second refresh waits for the first instead
// of closing the connection under its inserts. Recursive: Rebuild holds it
// around Reset and Fill, which take it too.
CRITICAL_SECTION* RebuildLock() {
    static CRITICAL_SECTION* lock = [] {
        static CRITICAL_SECTION cs;
        InitializeCriticalSection(&cs);
        return &cs;
    }();
    return lock;
}

class RebuildGuard {
public:
    RebuildGuard() { EnterCriticalSection(RebuildLock()); }
    ~RebuildGuard() { LeaveCriticalSection(RebuildLock()); }
    RebuildGuard(const RebuildGuard&) = delete;
    RebuildGuard& operator=(const RebuildGuard&) = delete;
};

// Display texts and keys are built in UTF-8, the form SQLite stores: each name
// is converted once, straight from the document's UTF-16, instead of going
// through GBK and back for every value of every row.
std::string Utf8(const std::wstring& wide) { return Text_FromWide(wide, CP_UTF8); }

// The UTF-8 forms of the full-width parentheses and of the full-width space
// (GBK A1 A1 is U+3000).
constexpr char kOpenParen8[] = u8"（";
constexpr char kCloseParen8[] = u8"）";

// The search key: the text without ASCII and full-width spaces. In UTF-8 no
// byte of a multi-byte character is a space and U+3000 is always E3 80 80, so
// this removes exactly what removing the spaces of the GBK text removes.
std::string RemoveSpacesUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ')
            continue;
        if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) == 0x80) {
            i += 2;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// One prepared INSERT, reset and rebound per row: the statement is compiled
// once per fill instead of once per row.
class RowWriter {
public:
    explicit RowWriter(SqliteDb* db) : m_st(db->Prepare(kInsertSql)) {}
    ~RowWriter() { SqliteDb::Finalize(m_st); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    bool Ready() const { return m_st != nullptr; }

    // Every text is UTF-8. hardware nullptr: a device row (NULL hardware).
    bool Insert(const std::string& brand, const std::string& device, const std::string* hardware,
                const std::string& showlist) {
        SqliteDb::Reset(m_st);
        const std::string kw = RemoveSpacesUtf8(showlist);
        bool ok = SqliteDb::BindTextBytesByName(m_st, "?1", brand) &&
                  SqliteDb::BindTextBytesByName(m_st, "?2", device) &&
                  (hardware ? SqliteDb::BindTextBytesByName(m_st, "?3", *hardware)
                            : SqliteDb::BindNullByName(m_st, "?3")) &&
                  SqliteDb::BindTextBytesByName(m_st, "?4", showlist) &&
                  SqliteDb::BindTextBytesByName(m_st, "?5", kw);
        return ok && SqliteDb::StepCode(m_st) == SQLITE_DONE;
    }

private:
    SqliteDb::Stmt m_st;
};

// The rows of one device: its device row, then one row per hardware name.
int FillDevice(RowWriter& writer, const std::string& brand8, const std::wstring& device,
               const JsonDoc& hardwareList) {
    const std::string device8 = Utf8(device);
    std::string showlist = brand8;
    showlist += ' ';
    showlist += device8;
    int rows = writer.Insert(brand8, device8, nullptr, showlist) ? 1 : 0;
    const size_t base = showlist.size();
    const int count = hardwareList.GetCountW(L"");
    for (int k = 0; k < count; ++k) {
        const std::string hardware8 = Utf8(hardwareList.GetItemW(L"", k).GetTextW(L""));
        showlist.resize(base);
        showlist += kOpenParen8;
        showlist += hardware8;
        showlist += kCloseParen8;
        if (writer.Insert(brand8, device8, &hardware8, showlist))
            ++rows;
    }
    return rows;
}

}  // namespace

bool RomsCache_Reset(SqliteDb* db) {
    if (!db)
        return false;
    RebuildGuard guard;
    db->Close();
    return db->Open(nullptr, {}, true) && db->Execute(kRomsCacheCreateSql);
}

int RomsCache_Fill(SqliteDb* db, const JsonDoc& catalogue) {
    if (!db)
        return -1;
    RebuildGuard guard;
    if (!db->Begin())
        return -1;
    int rows = 0;
    {
        RowWriter writer(db);
        if (!writer.Ready()) {
            // No table to write into: nothing of the catalogue can be kept.
            db->Rollback();
            return -1;
        }
        // Members are taken by position, the same order GetKeys lists them in:
        // a name is never read as a path (dots and brackets mean nothing) and
        // never has to survive a round trip through GBK to be found again.
        std::vector<std::wstring> brands;
        std::vector<std::wstring> devices;
        catalogue.GetKeysW(L"", brands);
        for (size_t i = 0; i < brands.size(); ++i) {
            const JsonDoc brandDoc = catalogue.GetItemW(L"", static_cast<int>(i));
            const std::string brand8 = Utf8(brands[i]);
            devices.clear();
            brandDoc.GetKeysW(L"", devices);
            for (size_t j = 0; j < devices.size(); ++j)
                rows += FillDevice(writer, brand8, devices[j], brandDoc.GetItemW(L"", static_cast<int>(j)));
        }
    }
    if (!db->Commit()) {
        db->Rollback();
        return -1;
    }
    return rows;
}

int RomsCache_Rebuild(SqliteDb* db, const JsonDoc& catalogue) {
    if (!db)
        return -1;
    RebuildGuard guard;
    if (!RomsCache_Reset(db))
        return -1;
    return RomsCache_Fill(db, catalogue);
}

std::string RomsCache_ShowList(std::string_view brand, std::string_view device, std::string_view hardware) {
    std::string showlist(brand);
    showlist += ' ';
    showlist += device;
    if (!hardware.empty()) {
        showlist += kOpenParen;
        showlist += hardware;
        showlist += kCloseParen;
    }
    return showlist;
}

int RomsCache_Suggest(SqliteDb* db, std::string_view keyword, std::vector<RomsCacheRow>* rows) {
    if (rows)
        rows->clear();
    if (!db || !rows)
        return 0;
    const std::string pattern = Text_LikePattern(keyword);
    SqliteDb::Stmt st = db->Query(kSuggestSql, pattern.c_str());
    if (!st)
        return 0;
    while (SqliteDb::Step(st)) {
        RomsCacheRow row;
        row.id = SqliteDb::ColumnInt(st, 0);
        row.brand = SqliteDb::ColumnText(st, 1);
        row.device = SqliteDb::ColumnText(st, 2);
        row.hardware = SqliteDb::ColumnText(st, 3);
        row.showlist = SqliteDb::ColumnText(st, 4);
        rows->push_back(std::move(row));
    }
    SqliteDb::Finalize(st);
    return static_cast<int>(rows->size());
}

void RomsCache_Lookup(SqliteDb* db, int id, std::string* brand, std::string* device, std::string* hardware) {
    std::string b, d, h;
    if (db) {
        const std::string idText = std::to_string(id);
        SqliteDb::Stmt st = db->Query(kLookupSql, idText.c_str());
        if (SqliteDb::Step(st)) {
            b = SqliteDb::ColumnText(st, 0);
            d = SqliteDb::ColumnText(st, 1);
            h = SqliteDb::ColumnText(st, 2);
        }
        SqliteDb::Finalize(st);
    }
    if (brand)
        *brand = std::move(b);
    if (device)
        *device = std::move(d);
    if (hardware)
        *hardware = std::move(h);
}
