// The test-point browser's catalogue, search cache and requests: the list
// answer parsed into categories of devices in natural order, the in-memory
// search_cache table, and the picture answer with its cache on disk.
#include "devtools/testpoint_data.h"

#include <windows.h>
#include <shlwapi.h>

#include <mutex>

#include "service/authcode.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/text_spaces.h"
#include "ui/text_wide.h"

// The schema of the search table. id numbers the rows by itself, nID holds a device's tree item,
// showlist the text shown in the box, and kw that text without spaces. Rebuild runs this right
// after opening a fresh database, so the table never exists beforehand.
const char kTestPointCacheCreateSql[] =
    "CREATE TABLE search_cache (id integer Primary Key AutoIncrement,nID integer(10),showlist char(50),kw char(50))";

namespace {
// The three placeholders are bound in order: the tree item as decimal text, the showlist, and its
// space-free key.
constexpr char kInsertSql[] = "INSERT INTO search_cache (nID,showlist,kw) VALUES (?,?,?)";
// The query matches kw, not showlist, so a keyword typed without spaces still finds a name that
// has them. Ordering by showlist, which starts with the category, keeps the rows of one category
// together.
constexpr char kSuggestSql[] = "SELECT nID,showlist FROM search_cache WHERE kw LIKE ? ORDER BY showlist ASC";

// The list worker closes and reopens the one connection while the UI thread
// queries it for suggestions: both take this lock.
std::mutex g_searchLock;
}  // namespace

// ---- catalogue ----

int TestPoint_CompareDevice(JsonNode* first, JsonNode* second, intptr_t)
{
    // The two nodes are wrapped in docs so that their "device" texts can be read through the doc's
    // accessors.
    JsonDoc a, b;
    a.SetNode(first);
    b.SetNode(second);
    // StrCmpLogicalW compares runs of digits as numbers, so "Dev2" sorts before "Dev10" where a
    // plain comparison would reverse them. The result is then clamped to -1, 0 or 1.
    const int r = StrCmpLogicalW(a.GetTextW(L"device").c_str(), b.GetTextW(L"device").c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool TestPoint_ParseCatalogue(std::string_view plain, std::vector<TestPointCategory>* out)
{
    // The vector is cleared before any check, so a false return leaves a given vector empty.
    if (out) out->clear();
    if (!out || plain.empty()) return false;
    JsonDoc doc;
    // Parse takes a NUL-terminated text and a string_view need not end in one, so the view is
    // copied first.
    const std::string text(plain);
    if (!doc.Parse(text.c_str()) || doc.GetType() != JSON_OBJECT) return false;
    std::vector<std::wstring> names;
    // An empty path names the top-level object, so these are the category names, in the same order
    // as the positions read below.
    doc.GetKeysW(L"", names);
    for (size_t i = 0; i < names.size(); ++i) {
        TestPointCategory category;
        category.name = Text_FromWide(names[i]);
        // The category is read by position i, which pairs it with names[i] without using the name
        // as a path.
        JsonDoc records = doc.GetItemW(L"", static_cast<int>(i));
        // A member that is not an array still adds its category, with no devices, instead of being
        // dropped.
        if (records.GetType() == JSON_ARRAY) {
            // The array is sorted in place before it is read, so the devices are pushed in natural
            // order.
            records.SortW(L"", &TestPoint_CompareDevice);
            const int count = records.GetCountW(L"");
            for (int k = 0; k < count; ++k) {
                JsonDoc record = records.GetItemW(L"", k);
                TestPointDevice device;
                device.id = record.GetText("id");
                device.title = record.GetText("device");
                device.time = record.GetText("time");
                category.devices.push_back(std::move(device));
            }
        }
        out->push_back(std::move(category));
    }
    return true;
}

// ---- search cache ----

std::string TestPoint_ShowList(std::string_view category, std::string_view device)
{
    // For example, category "Phones" and device "X 10" give "Phones X 10"; Rebuild then stores
    // "PhonesX10" as its kw.
    std::string showlist(category);
    showlist += ' ';
    showlist += device;
    return showlist;
}

bool TestPointSearch_Rebuild(SqliteDb* db, const std::vector<TestPointSearchRow>& rows)
{
    if (!db) return false;
    // The lock is held across the close, the reopen and every insert, so Suggest waits until the
    // table is complete.
    std::lock_guard<std::mutex> guard(g_searchLock);
    // Closing drops the previous in-memory database with its table and rows, so the CREATE below
    // can succeed.
    db->Close();
    if (!db->Open(nullptr, {}, true) || !db->Execute(kTestPointCacheCreateSql)) return false;
    // All inserts go into one transaction. A failed insert rolls them all back and leaves the
    // table empty, never partly filled.
    if (!db->Begin()) return false;
    for (const TestPointSearchRow& row : rows) {
        const std::string id = std::to_string(row.nID);
        const std::string kw = Text_RemoveSpaces(row.showlist);
        if (!db->Execute(kInsertSql, id.c_str(), row.showlist.c_str(), kw.c_str())) {
            db->Rollback();
            return false;
        }
    }
    // The commit's result is the function's result.
    return db->Commit();
}

int TestPointSearch_Suggest(SqliteDb* db, std::string_view keyword, std::vector<TestPointSearchRow>* rows)
{
    // The vector is cleared first, so every return of 0 leaves it empty.
    if (rows) rows->clear();
    if (!db || !rows) return 0;
    // The pattern is built before the lock is taken; only the query itself needs the lock.
    const std::string pattern = Text_LikePattern(keyword);
    std::lock_guard<std::mutex> guard(g_searchLock);
    SqliteDb::Stmt st = db->Query(kSuggestSql, pattern.c_str());
    // An empty statement, for example when the query cannot be prepared, gives no rows and 0.
    if (!st) return 0;
    while (SqliteDb::Step(st)) {
        TestPointSearchRow row;
        row.nID = SqliteDb::ColumnInt(st, 0);
        row.showlist = SqliteDb::ColumnText(st, 1);
        rows->push_back(std::move(row));
    }
    // The statement is finalized while the lock is still held, so it never outlives a connection
    // that the next Rebuild closes.
    SqliteDb::Finalize(st);
    return static_cast<int>(rows->size());
}

// ---- requests ----

int TestPoint_FetchList(std::string_view token, std::vector<TestPointCategory>* out, int* status, std::string* msg)
{
    // Every output is reset first, so each early return leaves an empty catalogue, status 0 and no
    // message, apart from what is set later.
    if (out) out->clear();
    if (status) *status = 0;
    if (msg) msg->clear();
    // The token travels URL-encoded in the form body, not in the URL.
    const std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/plugin/chat.testpoint.php?type=getlist",
                                       "token=" + Text_UrlEncode(token));
    JsonDoc doc;
    // An answer without a "status" member counts as unreadable rather than as status 0.
    if (!doc.Parse(body.c_str()) || doc.GetType() != JSON_OBJECT || doc.GetType("status") == -1)
        return TP_LIST_UNREADABLE;
    const int code = doc.GetInt("status");
    // The status is handed back on success as well.
    if (status) *status = code;
    // A refusal carries its "data" in plain JSON: its status decides before the
    // shape of a successful answer is checked.
    if (code != 200) {
        if (msg) *msg = doc.GetText("msg");
        return TP_LIST_REFUSED;
    }
    // The envelope is checked only on the success path, after the status has been read.
    if (!Envelope_Check(doc)) return TP_LIST_UNREADABLE;
    // The "data" text is decrypted with the response key. An empty result is treated as
    // unreadable, like text that does not parse.
    const std::string plain = Authcode_Apply(doc.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    if (plain.empty() || !TestPoint_ParseCatalogue(plain, out)) return TP_LIST_UNREADABLE;
    return TP_LIST_OK;
}

int TestPoint_GetPicture(std::string_view id, std::string_view time, std::string_view token, HIMG* image,
                         int* status, std::string* msg)
{
    // The outputs are reset first, so every non-success return leaves *image at 0.
    if (image) *image = 0;
    if (status) *status = 0;
    if (msg) msg->clear();
    // The name depends on the version stamp as well as the id, so a new stamp gives a new file and
    // the old picture is not reused.
    const std::string name = TestPoint_CacheName(id, time);
    std::string bytes;
    // The cache is read before the network; only a hit that also loads as a picture avoids the
    // request.
    if (TestPoint_CacheRead(name, &bytes)) {
        if (HIMG cached = TestPoint_LoadImage(bytes)) {
            if (image) *image = cached;
            return TP_PIC_CACHED;
        }
        // Whole, but no picture the kit takes: it can never show, so it goes
        // and the picture is fetched again. (A damaged or stale file was
        // already deleted by the read.)
        TestPoint_CacheRemove(name);
    }
    // The id is URL-encoded into the query string, and the token into the body.
    const std::string url = std::string(Settings_ApiBase()) + "client/plugin/chat.testpoint.php?type=getdata&id=" +
                            Text_UrlEncode(id);
    const std::string body = Http_Post(url, "token=" + Text_UrlEncode(token));
    JsonDoc doc;
    doc.Parse(body.c_str());
    const int code = doc.GetInt("status");
    if (status) *status = code;
    // Any status other than 200, including 0 when no status can be read, returns the message to
    // the caller.
    if (code != 200) {
        if (msg) *msg = doc.GetText("msg");
        return TP_PIC_REFUSED;
    }
    const std::string picture = Base64_Decode(doc.GetText("data"));
    // Empty decoded data never reaches the loader and counts as bad data.
    HIMG fetched = picture.empty() ? 0 : TestPoint_LoadImage(picture);
    if (!fetched) return TP_PIC_BAD_DATA;
    // The bytes are cached only after they have loaded as a picture. The write's result is not
    // checked, and the picture is returned either way.
    TestPoint_CacheWrite(name, picture);
    if (image) *image = fetched;
    return TP_PIC_FETCHED;
}
