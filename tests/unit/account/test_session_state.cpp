// The session switch without a main window: what it stores and clears.
#include <gtest/gtest.h>

#include <windows.h>

#include "account/session.h"
#include "service/json_doc.h"
#include "service/json_globals.h"

namespace {
// Writes the token as binary without a terminator next to a second value, so the tests can show
// that only ClientKeys is removed. The 5 bytes of "Other" include its NUL.
void Store_Token(const char* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvomi", 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, "ClientKeys", 0, REG_BINARY, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value)));
    RegSetValueExA(key, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    RegCloseKey(key);
}

bool Has_Value(const char* name)
{
    // With RRF_RT_ANY and no buffers, this only checks whether the value exists.
    return RegGetValueA(HKEY_CURRENT_USER, "Software\\Tarvomi", name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

class SessionState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(JsonGlobals_Create()); }
    // Deleting the whole key makes each test start without stored values.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvomi"); }
};
}  // namespace

TEST_F(SessionState, SigningOutDeletesTheTokenAndEmptiesTheUserSigningInTouchesNeither)
{
    Store_Token("protected-token-bytes");
    ASSERT_TRUE(g_jsonUser->Parse(R"({"status":200,"data":{"token":"T1","nickname":"N"}})"));
    // The snapshot is taken before signing out, to show that clearing the shared user document
    // leaves copies already handed out intact.
    JsonDoc heldByAWorker = g_jsonUser->Snapshot();

    Session_SetSignedIn(1);
    EXPECT_TRUE(Has_Value("ClientKeys"));
    EXPECT_EQ("T1", g_jsonUser->Snapshot().GetText("data.token"));
    EXPECT_TRUE(Session_IsSignedIn());

    Session_SetSignedIn(0);
    EXPECT_FALSE(Has_Value("ClientKeys"));
    EXPECT_TRUE(Has_Value("Other")) << "only the token goes";
    // -1 is the type the test expects from the emptied user document.
    EXPECT_EQ(-1, g_jsonUser->Snapshot().GetType());
    EXPECT_FALSE(Session_IsSignedIn());
    EXPECT_EQ("T1", heldByAWorker.GetText("data.token")) << "a reader's copy stays whole";

    // Signed out already, or no key at all: nothing to delete, no harm.
    Session_SetSignedIn(0);
    // Signing out again with the key removed entirely must still succeed, as must deleting a token
    // that is not there.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvomi");
    Session_SetSignedIn(0);
    Session_DeleteStoredToken();
    EXPECT_FALSE(Has_Value("ClientKeys"));
    EXPECT_FALSE(Session_IsSignedIn());
}

TEST_F(SessionState, OnlyStatus401And402AreARejectedToken)
{
    Store_Token("t");
    ASSERT_TRUE(g_jsonUser->Parse(R"({"data":{"token":"T"}})"));
    // None of these statuses is 401 or 402, so none is handled as a rejected token. Afterwards the
    // stored token and the signed-in state are both unchanged; here the state reads as signed in
    // without any Session_SetSignedIn call.
    for (int status : {0, 200, 204, 400, 403, 404, 500}) EXPECT_FALSE(Session_HandleRejectedToken(status, "x")) << status;
    EXPECT_TRUE(Has_Value("ClientKeys"));
    EXPECT_TRUE(Session_IsSignedIn());
}
