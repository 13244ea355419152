// Build settings as the program reads them. The three service addresses can be
// pointed elsewhere at run time by tests; everything else is fixed at build time.
#pragma once

const char* Settings_ApiBase();        // client API base address, ends with '/'
const char* Settings_LoginRelay();     // sign-in relay page
const char* Settings_FallbackPage();   // download page opened when an update fails
const char* Settings_ResponseKey();    // response cipher key, 19 ASCII characters
const char* Settings_ArchivePassword();// resource archive password
const wchar_t* Settings_ArchivePasswordW();
const char* Settings_AppId();          // GUID-form application identifier
const char* Settings_Version();        // "4.2.11008.3"

// Test hooks: replace an address (copied; nullptr restores the built-in value).
void Settings_SetApiBase(const char* url);
void Settings_SetLoginRelay(const char* url);
void Settings_SetFallbackPage(const char* url);
