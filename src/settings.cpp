// Build settings: the generated values, with replaceable service addresses for tests.
#include "settings.h"

#include <string>

#include "tarvomi_settings.h"

namespace {
// Written only before any worker starts (test set-up), read afterwards.
std::string g_apiBase = TARVOMI_API_BASE;
std::string g_loginRelay = TARVOMI_LOGIN_RELAY;
std::string g_fallbackPage = TARVOMI_FALLBACK_PAGE;

// A null url restores the built-in value. Any other text is copied into the slot, so the caller's
// buffer need not outlive the call.
void Assign(std::string& slot, const char* url, const char* builtIn) { slot = url ? url : builtIn; }
}  // namespace

// The pointer points into the stored string and becomes invalid when the matching setter assigns
// it again.
const char* Settings_ApiBase() { return g_apiBase.c_str(); }
const char* Settings_LoginRelay() { return g_loginRelay.c_str(); }
const char* Settings_FallbackPage() { return g_fallbackPage.c_str(); }
const char* Settings_ResponseKey() { return TARVOMI_RESPONSE_KEY; }
const char* Settings_ArchivePassword() { return TARVOMI_ARCHIVE_PASSWORD; }
// The L"" prefix joins the macro's text into a wide literal through adjacent-literal
// concatenation, so the macro must expand to a plain string literal.
const wchar_t* Settings_ArchivePasswordW() { return L"" TARVOMI_ARCHIVE_PASSWORD; }
const char* Settings_AppId() { return TARVOMI_APP_ID; }
const char* Settings_Version() { return TARVOMI_VERSION; }

void Settings_SetApiBase(const char* url) { Assign(g_apiBase, url, TARVOMI_API_BASE); }
void Settings_SetLoginRelay(const char* url) { Assign(g_loginRelay, url, TARVOMI_LOGIN_RELAY); }
void Settings_SetFallbackPage(const char* url) { Assign(g_fallbackPage, url, TARVOMI_FALLBACK_PAGE); }
