// Wiring of the tools page's device-tool buttons to the windows of the device tools.
#include "pages/tools_plugins.h"

#include "devtools/devinfo_wnd.h"
#include "devtools/model_wnd.h"
#include "devtools/model_xiaomi.h"
#include "devtools/testpoint_wnd.h"
#include "ui/ui_helpers.h"
#include "xcgui.h"

// Registers a click handler for each of the seven device-tool buttons of the tools page; each
// button is looked up by its layout name and given its own stub handler from the device tools.
void ToolsPlugins_Wire()
{
    struct Wire {
        const char* button;
        int(XC_CALL* handler)(HELE, BOOL*);
    } wires[] = {
        {"@tools:devinfo", &DevInfo_OnButtonStub}, {"@tools:vivo", &VivoPlugin_OnButtonStub},
        {"@tools:oppo", &OppoPlugin_OnButtonStub}, {"@tools:huawei", &HuaweiPlugin_OnButtonStub},
        {"@tools:xiaomi", &XiaomiPlugin_OnButtonStub}, {"@tools:imei", &ImeiPlugin_OnButtonStub},
        {"@tools:testpoint", &TestPoint_OnButtonStub},
    };
    // Adding a button means adding one pair to the table.
    for (const Wire& w : wires) XEle_RegEventC1(Ui_GetElement(w.button), XE_BNCLICK, w.handler);
}
