// The main window's handle and its element getters.
#include "ui/main_wnd.h"

#include "ui/ui_helpers.h"

HWINDOW g_hMainWnd = 0;

// Each getter looks the element up by its "@main:" name on every call and caches nothing, so it
// answers from the layout loaded at that moment.
HXCGUI MainWnd_GetLogin() { return Ui_GetElement("@main:login"); }
HXCGUI MainWnd_GetNickname() { return Ui_GetElement("@main:nickname"); }
HXCGUI MainWnd_GetVersion() { return Ui_GetElement("@main:version"); }
HXCGUI MainWnd_GetAgreement() { return Ui_GetElement("@main:license"); }
HXCGUI MainWnd_GetWeixin() { return Ui_GetElement("@main:weixin"); }
HXCGUI MainWnd_GetRoms() { return Ui_GetElement("@main:roms"); }
HXCGUI MainWnd_GetTools() { return Ui_GetElement("@main:tools"); }
HXCGUI MainWnd_GetStudy() { return Ui_GetElement("@main:study"); }
HXCGUI MainWnd_GetMarket() { return Ui_GetElement("@main:market"); }
HXCGUI MainWnd_GetTestpoint() { return Ui_GetElement("@main:testpoint"); }
