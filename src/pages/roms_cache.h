// The ROM search cache: an in-memory table of every brand, device and hardware
// name of the catalogue, and the queries of the suggestions, the search and the
// ROM list. The connection is shared by the UI thread and the page's workers
// (SqliteDb locks each call); rebuilds are taken one at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class JsonDoc;
class SqliteDb;

// The one statement that creates the table.
extern const char kRomsCacheCreateSql[];

// Closes the connection, opens a new in-memory database and creates the table.
// The previous cache is gone. false when the database cannot be opened or the
// table not created.
bool RomsCache_Reset(SqliteDb* db);

// Inserts the catalogue ({brand: {device: [hardware, ...]}}, in member and
// element order) inside one transaction: per device one device row, then one
// row per hardware name. Answers the number of rows inserted, -1 when the
// transaction could not be begun or committed, or when there is no table to
// insert into (nothing is kept then). Members are taken by position, so names
// with dots or brackets are names, not paths.
int RomsCache_Fill(SqliteDb* db, const JsonDoc& catalogue);

// Reset, then fill, as one step that no other rebuild interleaves with: a
// second refresh waits for the first instead of mixing rows into its cache.
// Answers the rows inserted, -1 on failure.
int RomsCache_Rebuild(SqliteDb* db, const JsonDoc& catalogue);

struct RomsCacheRow {
    int id = 0;
    std::string brand;
    std::string device;
    std::string hardware;  // empty for a device row
    std::string showlist;
};

// Display text and search key of a device row (hardware empty) or hardware row.
std::string RomsCache_ShowList(std::string_view brand, std::string_view device, std::string_view hardware);

// At most 25 rows whose kw matches the keyword's LIKE pattern, ordered by
// brand, device, hardware. A failed query reads as no rows. Answers the count.
int RomsCache_Suggest(SqliteDb* db, std::string_view keyword, std::vector<RomsCacheRow>* rows);

// Brand, device and hardware of the row with that id; all empty when there is
// none (and hardware empty for a device row).
void RomsCache_Lookup(SqliteDb* db, int id, std::string* brand, std::string* device, std::string* hardware);
