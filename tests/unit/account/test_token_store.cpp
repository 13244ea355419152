// The stored access token in the real registry of the test prefix: protected
// values round-trip, a clear-text value of an earlier version is read once and
// rewritten protected, and values that cannot be decoded are deleted.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

#include "account/token_store.h"
#include "settings.h"

namespace {
// This is a snapshot of the registry value as stored. present stays false when the value is
// missing or too large for the read buffer.
struct RawValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

RawValue Raw_Read()
{
    RawValue v;
    BYTE buffer[8192];
    DWORD size = sizeof buffer;
    // RRF_RT_ANY accepts every value type, so the tests can see which type the store wrote.
    if (RegGetValueA(HKEY_CURRENT_USER, kTokenStoreKey, kTokenStoreValue, RRF_RT_ANY | RRF_NOEXPAND, &v.type, buffer,
                     &size) == ERROR_SUCCESS) {
        v.present = true;
        v.data.assign(buffer, buffer + size);
    }
    return v;
}

// Raw_Write creates the key if needed and writes the bytes as given, so the tests can plant legacy
// or corrupt values.
void Raw_Write(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, kTokenStoreValue, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

// Decrypts a stored blob as the current user, independently of the store.
bool Blob_Decrypt(const std::vector<BYTE>& blob, std::string* plain)
{
    // The app id serves as DPAPI entropy. A blob protected without that same entropy fails to
    // decrypt here, which the other-program case relies on.
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB entropy{static_cast<DWORD>(strlen(Settings_AppId())),
                      reinterpret_cast<BYTE*>(const_cast<char*>(Settings_AppId()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    plain->assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    // CryptUnprotectData allocates the output, and LocalFree must release it.
    LocalFree(out.pbData);
    return true;
}

class TokenStore : public ::testing::Test {
protected:
    // Deleting in both SetUp and TearDown gives each test an empty start and leaves nothing in the
    // user's registry.
    void SetUp() override { TokenStore_Delete(); }
    void TearDown() override { TokenStore_Delete(); }
};

// The non-ASCII tail checks that bytes beyond ASCII round-trip. The clear-text search looks only
// for the ASCII part.
const char kToken[] = "at_7f3e9c2a41b8d6e0_刷机";  // ASCII with a GBK tail
}  // namespace

TEST_F(TokenStore, WritesAProtectedBinaryValueThatDecryptsToTheToken)
{
    ASSERT_TRUE(TokenStore_Write(kToken));
    RawValue v = Raw_Read();
    ASSERT_TRUE(v.present);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), v.type);
    std::string stored(v.data.begin(), v.data.end());
    EXPECT_EQ(std::string::npos, stored.find("at_7f3e9c2a41b8d6e0")) << "the token must not be stored in clear";
    std::string plain;
    ASSERT_TRUE(Blob_Decrypt(v.data, &plain));
    EXPECT_EQ(kToken, plain);

    std::string token;
    EXPECT_EQ(TOKEN_PROTECTED, TokenStore_Read(&token));
    EXPECT_EQ(kToken, token);
    // A later sign-in replaces the token.
    ASSERT_TRUE(TokenStore_Write("second"));
    EXPECT_EQ(TOKEN_PROTECTED, TokenStore_Read(&token));
    EXPECT_EQ("second", token);
}

TEST_F(TokenStore, AClearTextValueOfTheEarlierVersionIsReadOnceAndRewrittenProtected)
{
    // The terminator is counted in the size, as a REG_SZ value is normally stored.
    Raw_Write(REG_SZ, kToken, static_cast<DWORD>(strlen(kToken) + 1));
    std::string token;
    // TOKEN_LEGACY reports a clear-text source. The read itself rewrites the value as a protected
    // REG_BINARY, as the checks that follow confirm.
    EXPECT_EQ(TOKEN_LEGACY, TokenStore_Read(&token));
    EXPECT_EQ(kToken, token);
    RawValue v = Raw_Read();
    ASSERT_TRUE(v.present);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), v.type);
    std::string plain;
    ASSERT_TRUE(Blob_Decrypt(v.data, &plain));
    EXPECT_EQ(kToken, plain);
    EXPECT_EQ(TOKEN_PROTECTED, TokenStore_Read(&token)) << "the second read finds the protected form";
    EXPECT_EQ(kToken, token);
}

TEST_F(TokenStore, ValuesThatHoldNoTokenCountAsNone)
{
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        TokenStoreRead expected;
    };
    // These are arbitrary bytes that cannot decrypt.
    const BYTE garbage[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15, 0xD1, 0x11, 0x8C, 0x7A};
    std::string otherProgram;
    {
        // A blob protected for this user, but by another program (no entropy).
        DATA_BLOB in{5, reinterpret_cast<BYTE*>(const_cast<char*>("token"))};
        DATA_BLOB out{};
        // This is a valid blob for this user, but it was made with a description and no entropy,
        // so the store's own decryption with the app id fails.
        ASSERT_TRUE(CryptProtectData(&in, L"x", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
        otherProgram.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
    }
    // Every undecodable value, whatever its type, reports TOKEN_UNDECODABLE. Only an empty clear
    // text, which holds just its terminator, reports TOKEN_NONE.
    const Case cases[] = {
        {"random binary bytes", REG_BINARY, std::string(reinterpret_cast<const char*>(garbage), sizeof garbage),
         TOKEN_UNDECODABLE},
        {"an empty binary value", REG_BINARY, std::string(), TOKEN_UNDECODABLE},
        {"another program's blob", REG_BINARY, otherProgram, TOKEN_UNDECODABLE},
        {"a number", REG_DWORD, std::string("\x07\x00\x00\x00", 4), TOKEN_UNDECODABLE},
        {"an empty clear text", REG_SZ, std::string("\0", 1), TOKEN_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raw_Write(c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        // The output is preset so that the test proves the reader clears it on every outcome.
        std::string token = "left over";
        EXPECT_EQ(c.expected, TokenStore_Read(&token));
        EXPECT_EQ("", token);
        EXPECT_FALSE(Raw_Read().present) << "a value that holds no token is deleted";
    }
    std::string token = "left over";
    EXPECT_EQ(TOKEN_NONE, TokenStore_Read(&token)) << "no value at all";
    EXPECT_EQ("", token);
    TokenStore_Delete();  // deleting an absent value is no error
    EXPECT_FALSE(Raw_Read().present);
}
