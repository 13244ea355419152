// Wiring of the tools page's device-tool buttons to the windows of the device tools.
#include "pages/tools_plugins.h"

#include "devtools/devinfo_wnd.h"
#include "ui/ui_helpers.h"
#include "xcgui.h"

void ToolsPlugins_Wire()
{
    XEle_RegEventC1(Ui_GetElement("@tools:devinfo"), XE_BNCLICK, &DevInfo_OnButtonStub);
}
