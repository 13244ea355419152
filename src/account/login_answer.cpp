// The login answer, as both sign-in roads handle it, and the small text helpers
// that the sign-in window needs to get at it.
#include <cmath>
#include <cstdlib>

#include "account/login.h"
#include "account/session.h"
#include "account/token_store.h"
#include "service/json_doc.h"
#include "service/envelope.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
double Round_Half(double x) { return std::floor(x + 0.5); }

// One numeric character reference's code point ("#38", "#x26"); 0 when it is none.
unsigned long Entity_CodePoint(std::string_view name)
{
    if (name.size() < 2 || name[0] != '#') return 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty() || digits.size() > 8) return 0;
    for (char c : digits) {
        if (hex ? !isxdigit(static_cast<unsigned char>(c)) : !isdigit(static_cast<unsigned char>(c))) return 0;
    }
    unsigned long cp = strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : cp;
}

std::string CodePoint_ToGbk(unsigned long cp)
{
    wchar_t w[3] = {};
    if (cp >= 0x10000) {
        cp -= 0x10000;
        w[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
        w[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        w[0] = static_cast<wchar_t>(cp);
    }
    return Text_FromWide(w);
}
}  // namespace

std::string Html_DecodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && i + 1 < text.size()) {  // a two-byte GBK character: its trail byte is no '&'
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (c != '&') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t semi = text.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            ++i;
            continue;
        }
        std::string_view name = text.substr(i + 1, semi - i - 1);
        std::string decoded;
        if (name == "amp") decoded = "&";
        else if (name == "lt") decoded = "<";
        else if (name == "gt") decoded = ">";
        else if (name == "quot") decoded = "\"";
        else if (name == "apos") decoded = "'";
        else if (name == "nbsp") decoded = " ";
        else if (unsigned long cp = Entity_CodePoint(name)) decoded = CodePoint_ToGbk(cp);
        if (decoded.empty()) {
            out.push_back('&');
            ++i;
            continue;
        }
        out += decoded;
        i = semi + 1;
    }
    return out;
}

int Login_NicknameWidth(size_t gbkLength)
{
    double half = Round_Half(static_cast<double>(gbkLength) / 2.0);
    return static_cast<int>(Round_Half(half * 13.75 + 5.0)) + 30;
}

std::string Login_AutoBody(const std::string& token, const std::string& clientId)
{
    // The token may hold "+", "/" and "=", which a form parser would change.
    return "acs=" + Text_UrlEncode(token) + "&clientid=" + Text_UrlEncode(clientId);
}

LoginOutcome Login_ApplyAnswer(const std::string& answer, bool automatic)
{
    // Parsed aside and swapped in whole: workers read g_jsonUser meanwhile, and
    // must never see a half-filled document or a refusal as a signed-in user.
    JsonDoc parsed;
    if (!Envelope_Parse(parsed, answer.c_str())) {
        g_jsonUser->Clear();
        return LOGIN_UNREADABLE;
    }
    if (parsed.GetInt("status") == 200) {
        g_jsonUser->SwapRoot(parsed);
        std::string nickname = parsed.GetText("data.nickname");
        HXCGUI element = MainWnd_GetNickname();
        Btn_SetTextA(reinterpret_cast<HELE>(element), nickname);
        if (Login_NicknameWidth(nickname.size()) > 175) XEle_SetLayoutWidth(element, layout_size_fixed, 175);
        std::string access = parsed.GetText("data.access_token");
        // Without a token there is nothing to sign in with at the next start.
        if (access.empty() || !TokenStore_Write(access)) TokenStore_Delete();
        Session_SetSignedIn(1);
        return LOGIN_SIGNED_IN;
    }
    if (automatic) TokenStore_Delete();
    g_jsonUser->Clear();
    MsgBox_Show(g_hMainWnd, parsed.GetText("msg"), kReply_TitleHint, MSGBOX_ICON_WARNING | MSGBOX_OK);
    return LOGIN_REFUSED;
}
