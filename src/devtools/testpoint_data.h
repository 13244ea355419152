// The test-point browser's data: the device catalogue of the list answer, the
// search cache over it, the picture answer, and the scrambled picture cache on
// disk. No window is touched here; the window module drives these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xcgui.h"

class SqliteDb;
struct JsonNode;

// ---- catalogue ----
struct TestPointDevice {
    std::string id;     // the picture's id on the server
    std::string title;  // the device name
    std::string time;   // the picture's version stamp
};
struct TestPointCategory {
    std::string name;
    std::vector<TestPointDevice> devices;  // natural order of the names
};

// Natural order of the records' "device" texts: digits as numbers, letters
// without regard to case. Negative, 0 or positive.
int TestPoint_CompareDevice(JsonNode* first, JsonNode* second, intptr_t userData);
// The decrypted list answer: an object whose members are the categories, in
// display order, each an array of {"id","device","time"}. Members are taken by
// position, so names with dots or brackets stay names. false when the text is
// not a JSON object.
bool TestPoint_ParseCatalogue(std::string_view plain, std::vector<TestPointCategory>* out);

// ---- search cache ----
extern const char kTestPointCacheCreateSql[];
struct TestPointSearchRow {
    int nID = 0;           // the device's tree item
    std::string showlist;  // category, a space, device name
};
std::string TestPoint_ShowList(std::string_view category, std::string_view device);
// A new in-memory database holding exactly these rows (kw: showlist without
// spaces). One lock covers the rebuild and every query, so a suggestion query
// of the UI thread never meets a half-built cache. false on failure.
bool TestPointSearch_Rebuild(SqliteDb* db, const std::vector<TestPointSearchRow>& rows);
// Every row whose kw matches the keyword's LIKE pattern, by showlist ascending.
int TestPointSearch_Suggest(SqliteDb* db, std::string_view keyword, std::vector<TestPointSearchRow>* rows);

// ---- requests ----
// Outcome of the list request.
enum {
    TP_LIST_OK = 0,         // *out holds the catalogue
    TP_LIST_UNREADABLE = 1, // no envelope, wrong shape, empty or undecryptable data
    TP_LIST_REFUSED = 2,    // another status: *status and *msg tell which
};
int TestPoint_FetchList(std::string_view token, std::vector<TestPointCategory>* out, int* status, std::string* msg);

// Outcome of getting a picture.
enum {
    TP_PIC_CACHED = 1,    // read from the cache, no request
    TP_PIC_FETCHED = 2,   // fetched, shown, and written to the cache
    TP_PIC_REFUSED = 3,   // a status other than 200: *status and *msg
    TP_PIC_BAD_DATA = 4,  // status 200, but the data is empty, not Base64 or no picture
};
// The picture of one device, from the cache or else from the server. On
// TP_PIC_CACHED and TP_PIC_FETCHED *image is the loaded picture (owned by the
// kit), otherwise 0.
int TestPoint_GetPicture(std::string_view id, std::string_view time, std::string_view token, HIMG* image,
                         int* status, std::string* msg);

// ---- picture cache ----
// The program directory followed by "\cache\TestPoint\" (or the test override).
std::string TestPoint_CacheDirectory();
// Tests only: another cache directory, ending with a backslash; "" restores it.
void TestPoint_SetCacheDirectory(std::string_view directory);
// The cache file's name: hex digest of this PC's identifier, the picture's id
// and its version stamp. Server texts never become part of a path.
std::string TestPoint_CacheName(std::string_view id, std::string_view time);
// Scrambles (or unscrambles: the same operation) in place and returns a copy.
std::string TestPoint_ScrambleBytes(std::string& bytes);
// XOR of every byte with the low byte of the CRC-32 of the key bytes.
void TestPoint_XorWithKey(std::string& bytes, std::string_view keyBytes);
uint32_t TestPoint_Crc32(std::string_view bytes);
// The key bytes: this PC's identifier as UTF-16LE with its terminator.
std::string TestPoint_KeyBytes();
// Reads, checks and unscrambles a cache file; false when it is absent or
// unreadable, and when its picture does not match the digest written with it
// (damaged on disk, cut short, or written without one): such a file is deleted,
// so that the picture is fetched again.
bool TestPoint_CacheRead(const std::string& name, std::string* bytes);
// Writes a copy scrambled, after the digest of the picture (through a temporary
// file, so a reader never sees half a file). Failures are not reported to the
// user.
bool TestPoint_CacheWrite(const std::string& name, std::string_view bytes);
void TestPoint_CacheRemove(const std::string& name);
// The bytes as a picture of the kit, 0 when they are no picture.
HIMG TestPoint_LoadImage(std::string_view bytes);
