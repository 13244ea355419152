// kit_test_list.cpp: channel commands of the test interface for list boxes, header lists and
// menus: rows H [first [count]], header H, menu, choose ID.
#include "kit_core.h"
#include <cstdio>

namespace kit {

namespace {
std::string Js(const std::wstring& w)
{
    std::string s = WToUtf8(w.c_str()), out = "\"";
    for (char c : s) {
        if ((unsigned char)c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", (unsigned)(unsigned char)c);
            out += b;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
std::string Nm(long long v) { return std::to_string(v); }
std::string Rc(const RECT& r)
{
    return "[" + Nm(r.left) + "," + Nm(r.top) + "," + Nm(r.right) + "," + Nm(r.bottom) + "]";
}

std::string Cmd_Rows(HELE h, long long first, long long count, int got)
{
    XTEST_LISTBOX_INFO i;
    if (!XTest_GetListBox(h, &i)) return "{\"ok\":false}";
    std::vector<std::wstring> cols;
    wchar_t buf[256];
    for (int c = 0; c < i.nColumns; ++c) {
        XTest_GetListBoxColumn(h, c, buf, 256);
        cols.push_back(buf);
    }
    if (got < 2) first = i.iFirstVisible < 0 ? 0 : i.iFirstVisible;
    if (got < 3) count = i.iLastVisible < 0 ? 0 : i.iLastVisible - first + 1;
    if (count > 500) count = 500;
    std::string r = "{\"ok\":true,\"count\":" + Nm(i.nCount) + ",\"select\":" + Nm(i.iSelect) + ",\"stay\":" +
                    Nm(i.iMouseStay) + ",\"first\":" + Nm(i.iFirstVisible) + ",\"last\":" + Nm(i.iLastVisible) +
                    ",\"scroll\":" + Nm(i.nScrollY) + ",\"content\":" + Nm(i.nContentH) + ",\"columns\":[";
    for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(cols[c]);
    r += "],\"rows\":[";
    for (long long k = first; k >= 0 && k < first + count && k < i.nCount; ++k) {
        RECT rc{};
        XTest_GetListBoxRowRect(h, (int)k, &rc);
        r += (k > first ? ",{\"i\":" : "{\"i\":") + Nm(k) + ",\"data\":" + Nm(XListBox_GetItemData(h, (int)k)) +
             ",\"rect\":" + Rc(rc) + ",\"cells\":[";
        for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(XListBox_GetItemText(h, (int)k, (int)c));
        r += "]}";
    }
    return r + "]}";
}

std::string Cmd_Header(HELE h)
{
    int n = XList_GetColumnCount(h);
    std::string r = "{\"ok\":true,\"columns\":[";
    wchar_t t[256];
    for (int c = 0; c < n; ++c) {
        int w = 0;
        t[0] = 0;
        XTest_GetListColumn(h, c, t, 256, &w);
        r += (c ? ",[" : "[") + Js(t) + "," + Nm(w) + "]";
    }
    return r + "]}";
}

std::string Cmd_Menu()
{
    HWINDOW w = 0;
    HMENUK m = XTest_GetOpenMenu(&w);
    if (!m) return "{\"ok\":true,\"menu\":0}";
    int n = XTest_GetMenuItems(m, nullptr, 0);
    std::vector<XTEST_MENU_ITEM> it((size_t)(n > 0 ? n : 1));
    n = XTest_GetMenuItems(m, it.data(), n);
    std::string r = "{\"ok\":true,\"menu\":" + Nm(m) + ",\"window\":" + Nm(w) + ",\"items\":[";
    for (int k = 0; k < n; ++k)
        r += (k ? ",[" : "[") + Nm(it[(size_t)k].nID) + "," + Js(it[(size_t)k].text) + "," + Nm(it[(size_t)k].nFlags) +
             "," + Rc(it[(size_t)k].rcItem) + "]";
    return r + "]}";
}
}  // namespace

bool Channel_Lists(const std::string& cmd, const std::string& args, std::string* answer)
{
    long long a = 0, b = 0, c = 0;
    int got = sscanf(args.c_str(), "%lli %lli %lli", &a, &b, &c);
    if (cmd == "rows") {
        *answer = got >= 1 ? Cmd_Rows((HELE)a, b, c, got) : "{\"ok\":false}";
    } else if (cmd == "header") {
        *answer = got >= 1 && XC_IsHXCGUI((HXCGUI)a, XC_LIST) ? Cmd_Header((HELE)a) : "{\"ok\":false}";
    } else if (cmd == "menu") {
        *answer = Cmd_Menu();
    } else if (cmd == "choose") {
        HMENUK m = XTest_GetOpenMenu(nullptr);
        *answer = std::string("{\"ok\":") + (got >= 1 && m && XTest_ChooseMenuItem(m, (int)a) ? "true" : "false") + "}";
    } else {
        return false;
    }
    return true;
}

}  // namespace kit
