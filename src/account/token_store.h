// The stored access token of the last sign-in: HKEY_CURRENT_USER "Software\Tarvomi",
// value "ClientKeys", kept protected for the current user (REG_BINARY holding a
// user-scope data-protection blob). An earlier version wrote the token in clear as
// REG_SZ; such a value is still read once and written back protected.
#pragma once

#include <string>

// What TokenStore_Read found.
enum TokenStoreRead {
    TOKEN_NONE = 0,          // no value (or an empty one)
    TOKEN_PROTECTED = 1,     // a protected value, decoded
    TOKEN_LEGACY = 2,        // a clear-text value of an earlier version, now stored protected
    TOKEN_UNDECODABLE = -1,  // a value that cannot be decoded: deleted, counts as none
};

// Reads the token into *token ("" unless one was found). Any thread.
TokenStoreRead TokenStore_Read(std::string* token);
// Stores the token protected, replacing any earlier value; false when it could not.
bool TokenStore_Write(const std::string& token);
// Deletes the value; an absent value or key is no error.
void TokenStore_Delete();

// The registry key and value, for callers and tests that look at them directly.
extern const char kTokenStoreKey[];    // "Software\Tarvomi"
extern const char kTokenStoreValue[];  // "ClientKeys"
