// Linked into the executables that also run under another locale: each run checks that
// it has the system code page it was registered for (TARVOMI_TEST_ACP, else the users'
// 936), so a lane whose locale did not take fails instead of proving nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

TEST(SystemCodePage, IsTheOneTheRunIsFor)
{
    const char* asked = std::getenv("TARVOMI_TEST_ACP");
    const unsigned want = asked && *asked ? static_cast<unsigned>(std::strtoul(asked, nullptr, 10)) : 936u;
    EXPECT_EQ(want, GetACP());
}
