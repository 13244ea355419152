// Signing in: the click on "@main:login" (the interactive road through the
// sign-in window), the automatic sign-in worker with the stored token, and the
// handling of the login answer that both roads end in.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "ui/text_find.h"
#include "xcgui.h"

// Click handler of "@main:login"; pages send the same click, workers included
// (a click from another thread is run on the window's thread).
int XC_CALL Login_OnLoginClick(HELE button, BOOL* handled);
// The automatic sign-in, started by the main window; no argument.
DWORD WINAPI Login_AutoLoginThread(LPVOID);

// What applying a login answer came to.
enum LoginOutcome {
    LOGIN_SIGNED_IN = 1,   // status 200: user signed in, token stored
    LOGIN_UNREADABLE = 0,  // not a three-member object: signed out silently
    LOGIN_REFUSED = -1,    // another status: its "msg" shown, signed out
};
// Applies the answer of either road to g_jsonUser, the main window and the
// stored token. automatic: the answer came for the stored token, which a
// refusal deletes. Any thread.
LoginOutcome Login_ApplyAnswer(const std::string& answer, bool automatic);

// The width of "@main:nickname" estimated from its text's length in GBK bytes.
int Login_NicknameWidth(size_t gbkLength);
// The body of the automatic sign-in request ("acs=…&clientid=…").
std::string Login_AutoBody(const std::string& token, const std::string& clientId);

// Undoes the escaping of a page's text as its markup serialiser writes it
// ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&nbsp;" and numeric references);
// anything else stays as it is. GBK in and out.
std::string Html_DecodeEntities(std::string_view text);
