// The init check's version comparison: natural order, server's text first.
#include <gtest/gtest.h>

#include "account/init_wnd.h"

TEST(InitVersion, OnlyAServerVersionSortingAfterTheProgramsIsNewer)
{
    struct Case {
        const wchar_t* server;
        bool newer;
    } cases[] = {
        {L"4.2.11008.3", false},   {L"4.2.11009.0", true},   {L"4.2.11008.10", true},  // digits compare as numbers
        {L"4.2.11008.4", true},    {L"4.2.11007.99", false}, {L"4.2.11008.03", false},
        {L"5.0", true},            {L"4.10.0.0", true},      {L"4.2", false},
        {L"", false},              {nullptr, false},  // no version member at all
    };
    for (const Case& c : cases) EXPECT_EQ(c.newer, InitWnd_IsNewer(c.server)) << (c.server ? c.server : L"(none)");
}
