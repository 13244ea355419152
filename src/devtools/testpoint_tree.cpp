// Tree routines of the test-point browser: GBK texts in and out of the kit's
// tree, its item template from the resource archive, and the device tree's
// adapter.
#include "devtools/testpoint_wnd.h"
#include "settings.h"
#include "ui/res_archive.h"
#include "ui/text_wide.h"

bool Tree_LoadTemplate(HELE tree, std::string_view fileName)
{
    // The template file is read from the in-memory resource archive with the archive password, its
    // GBK name widened first.
    HTMPL t = XTemp_LoadZipMem(XC_TEMPLATE_TREE, Res_ArchiveData(), Res_ArchiveSize(), Text_ToWide(fileName).c_str(),
                               Settings_ArchivePasswordW());
    // The result is false when the template cannot be loaded or cannot be set on the tree.
    return t && XTree_SetItemTemplate(tree, t);
}

int TreeAdapter_AddColumn(HADAPT adapter, std::string_view name)
{
    return XAdTree_AddColumn(adapter, Text_ToWide(name).c_str());
}

int Tree_InsertItemEx(HELE tree, std::string_view column, std::string_view text, int parent, int position)
{
    // The column and the text are both widened. The returned item id is what the list worker uses
    // as the parent of the devices.
    return XTree_InsertItemTextEx(tree, Text_ToWide(column).c_str(), Text_ToWide(text).c_str(), parent, position);
}

int Tree_InsertItem(HELE tree, std::string_view text, int parent, int position)
{
    return XTree_InsertItemText(tree, Text_ToWide(text).c_str(), parent, position);
}

bool Tree_SetItemText(HELE tree, int item, std::string_view column, std::string_view text)
{
    return XTree_SetItemTextEx(tree, item, Text_ToWide(column).c_str(), Text_ToWide(text).c_str()) != FALSE;
}

std::string Tree_GetItemText(HELE tree, int item, std::string_view column)
{
    // The text is narrowed back, so ids and stamps come out in the encoding in which they were
    // written.
    return Text_FromWide(XTree_GetItemTextEx(tree, item, Text_ToWide(column).c_str()));
}

HADAPT TestPoint_ResetTree(HELE tree)
{
    // A new adapter replaces the old one and with it every item. Its three columns are the ones
    // the list worker fills and Tree_GetItemText reads.
    HADAPT adapter = XTree_CreateAdapter(tree);
    for (const char* column : {"id", "title", "time"}) TreeAdapter_AddColumn(adapter, column);
    return adapter;
}
