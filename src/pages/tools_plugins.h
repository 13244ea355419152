// The tools page's device-tool buttons and the windows they open.
#pragma once

// Registers the click handlers of "@tools:devinfo", "@tools:vivo", "@tools:oppo",
// "@tools:huawei", "@tools:xiaomi", "@tools:imei" and "@tools:testpoint".
void ToolsPlugins_Wire();
