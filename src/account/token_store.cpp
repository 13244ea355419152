// The stored access token: protected with the current user's data-protection key,
// so that another account on the PC (or a copied registry hive) cannot read it.
#include "account/token_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "settings.h"

const char kTokenStoreKey[] = "Software\\Tarvomi";
const char kTokenStoreValue[] = "ClientKeys";

namespace {
// Binds the blobs to this program: a blob another program protected for the same
// user does not decode as our token.
DATA_BLOB Entropy()
{
    DATA_BLOB e;
    e.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(Settings_AppId()));
    e.cbData = static_cast<DWORD>(strlen(Settings_AppId()));
    return e;
}

bool Protect(const std::string& plain, std::vector<BYTE>* out)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB entropy = Entropy();
    DATA_BLOB blob{};
    if (!CryptProtectData(&in, L"Tarvomi", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &blob)) return false;
    out->assign(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    return true;
}

bool Unprotect(const std::vector<BYTE>& data, std::string* plain)
{
    DATA_BLOB in{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
    DATA_BLOB entropy = Entropy();
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    plain->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

// The raw value and its type; false when there is none.
bool ReadRaw(DWORD* type, std::vector<BYTE>* data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExA(key, kTokenStoreValue, nullptr, type, nullptr, &size);
    // The value may change between the two calls: retry with the size it has then.
    for (int tries = 0; rc == ERROR_SUCCESS && tries < 4; ++tries) {
        data->assign(size, 0);
        DWORD got = size;
        rc = RegQueryValueExA(key, kTokenStoreValue, nullptr, type, data->empty() ? nullptr : data->data(), &got);
        if (rc == ERROR_SUCCESS) {
            data->resize(got);
            break;
        }
        if (rc == ERROR_MORE_DATA) {
            size = got;
            rc = ERROR_SUCCESS;
        }
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A REG_SZ as the earlier version wrote it: GBK text, with or without its terminator.
std::string LegacyText(const std::vector<BYTE>& data)
{
    std::string s(data.begin(), data.end());
    size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}
}  // namespace

TokenStoreRead TokenStore_Read(std::string* token)
{
    token->clear();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRaw(&type, &data)) return TOKEN_NONE;
    if (type == REG_SZ) {
        std::string text = LegacyText(data);
        if (text.empty()) {
            TokenStore_Delete();
            return TOKEN_NONE;
        }
        // Protected from now on; if that fails the clear value stays for the next try.
        TokenStore_Write(text);
        *token = text;
        return TOKEN_LEGACY;
    }
    std::string plain;
    if (type != REG_BINARY || data.empty() || !Unprotect(data, &plain) || plain.empty()) {
        TokenStore_Delete();
        return TOKEN_UNDECODABLE;
    }
    *token = plain;
    return TOKEN_PROTECTED;
}

bool TokenStore_Write(const std::string& token)
{
    std::vector<BYTE> blob;
    if (!Protect(token, &blob)) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(key, kTokenStoreValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) ==
              ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void TokenStore_Delete()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, kTokenStoreValue);
    RegCloseKey(key);
}
