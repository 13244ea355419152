// The ROM search cache filled from the fake service's real init answer: the
// catalogue is fetched, decrypted and parsed as the page does, and the rows
// must reach the sizes the service says its catalogue has.
#include "pages/roms_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/authcode.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "fake_api.h"

namespace {

std::string G(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

// The decrypted catalogue of the scenario's init answer.
JsonDoc FetchCatalogue(FakeApi& fake) {
    JsonDoc envelope;
    EXPECT_TRUE(envelope.Parse(Http_Get(fake.Base() + "client/roms/init.php").c_str()));
    EXPECT_EQ(envelope.GetInt("status"), 200);
    const std::string plain = Authcode_Apply(envelope.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    EXPECT_FALSE(plain.empty());
    JsonDoc catalogue;
    int error = 0, position = 0;
    EXPECT_TRUE(catalogue.Parse(plain.c_str(), false, &error, &position))
        << "error " << error << " at " << position << " of " << plain.size();
    return catalogue;
}

// The service's own count of the catalogue it serves (plain JSON, UTF-8).
JsonDoc ServiceCounts(FakeApi& fake) {
    std::string body;
    EXPECT_EQ(fake.Request("GET", "_control/catalogue", "", &body), 200);
    JsonDoc counts;
    EXPECT_TRUE(counts.Parse(Text_Utf8ToAnsi(body).c_str()));
    return counts;
}

TEST(RomsCacheFake, ScenarioCataloguesFillOneRowPerDeviceAndHardwareName) {
    FakeApi fake;
    ASSERT_TRUE(fake.Ok());
    for (const char* scenario : {"default", "roms-small", "roms-empty"}) {
        SCOPED_TRACE(scenario);
        ASSERT_TRUE(fake.SetScenario(scenario));
        JsonDoc catalogue = FetchCatalogue(fake);
        JsonDoc counts = ServiceCounts(fake);
        SqliteDb db;
        const int rows = counts.GetInt("rows");
        EXPECT_EQ(RomsCache_Rebuild(&db, catalogue), rows);
        EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache"), rows);
        EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache WHERE hardware IS NULL"), counts.GetInt("devices"));
        EXPECT_EQ(db.QueryInt("SELECT max(id) FROM search_cache"), rows);
        // Per brand, taken by key so that the hostile names cannot act as paths.
        JsonDoc brands = counts.GetMember(nullptr, "brands");
        std::vector<std::string> names;
        brands.GetKeys(nullptr, names);
        for (const std::string& brand : names) {
            SCOPED_TRACE(brand);
            JsonDoc per = brands.GetMember(nullptr, brand.c_str());
            EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache WHERE brand = ? AND hardware IS NULL",
                                  brand.c_str()),
                      per.GetInt("devices"));
            EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache WHERE brand = ? AND hardware IS NOT NULL",
                                  brand.c_str()),
                      per.GetInt("hardware"));
        }
        db.Close();
    }
}

TEST(RomsCacheFake, CuratedDevicesAreFoundAndLookedUp) {
    FakeApi fake;
    ASSERT_TRUE(fake.Ok());
    ASSERT_TRUE(fake.SetScenario("roms-small"));
    SqliteDb db;
    ASSERT_EQ(RomsCache_Rebuild(&db, FetchCatalogue(fake)), ServiceCounts(fake).GetInt("rows"));
    struct Case {
        const char* keyword;
        const char* first;  // showlist of the first suggestion
        int count;
    };
    const std::vector<Case> cases = {
        {"mate 40 pro", u8"华为 Mate 40 Pro", 4},
        {u8"畅享 20se", u8"华为 畅享　20 SE", 2},
        {u8"全网通", u8"华为 畅享　20 SE（PPA-AL20 全网通）", 1},
        {u8"小米11", u8"小米 Redmi K50（22021211RC）", 7},
        {"rmx35", u8"Realme GT Neo3（RMX3560）", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        std::vector<RomsCacheRow> rows;
        ASSERT_EQ(RomsCache_Suggest(&db, G(c.keyword), &rows), c.count);
        EXPECT_EQ(rows[0].showlist, G(c.first));
        std::string b, d, h;
        RomsCache_Lookup(&db, rows[0].id, &b, &d, &h);
        EXPECT_EQ(RomsCache_ShowList(b, d, h), rows[0].showlist);
    }
    db.Close();
}

}  // namespace
