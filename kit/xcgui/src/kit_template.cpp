// kit_template.cpp: item templates: parsing the template XML (from archive files and from run-time
// strings), checking that no markup arrived through a binding key (a key that is only no name
// leaves its object empty), and building row instances with their item ids and bindings. The
// XTemp_LoadZipMem export.
#include "kit_list.h"
#include <cstring>

namespace kit {

void Loader_Build(pugi::xml_node x, intptr_t parent, std::vector<intptr_t>* made);
bool Xml_DepthOk(const pugi::xml_node& doc, const char* what);

namespace {
// Keys arrive XML-decoded, so an escaped key may hold quotes or markup characters: it is a
// name like any other (one that no column has). Braces and control characters it may not hold.
bool Key_Char_Ok(wchar_t c)
{
    return c >= L' ' && c != L'{' && c != L'}';
}

const wchar_t kBindHead[] = L"{binding field=";

// A whole binding whose key is no name (a brace in a column key from the server): it binds to
// nothing, and only that object stays empty.
bool Binding_Shaped(const std::wstring& text)
{
    size_t hl = wcslen(kBindHead);
    return text.size() > hl && text.compare(0, hl, kBindHead) == 0 && text.back() == L'}';
}

// Any other malformed binding means the document was stitched from text it should not hold: a
// quote pasted unescaped into a binding ends the attribute before the binding's closing brace.
// Refuse such a document whole rather than build what it says.
bool Value_Clean(const char* v)
{
    if (!strchr(v, '{') && !strchr(v, '}')) return true;
    std::wstring text = Utf8ToW(v), key;
    return Binding_Parse(text, &key) || Binding_Shaped(text);
}

bool Tree_Clean(pugi::xml_node x)
{
    for (pugi::xml_node c : x.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            for (const char* p = c.value(); *p; ++p)
                if (!strchr(" \t\r\n", *p)) return false;
            continue;
        }
        if (c.type() != pugi::node_element) continue;
        for (pugi::xml_attribute a : c.attributes())
            if (!Value_Clean(a.value())) return false;
        if (!Tree_Clean(c)) return false;
    }
    return true;
}

void Collect(intptr_t h, Instance* out)
{
    Node* n = Node_Get(h);
    if (!n) return;
    std::wstring key;
    if (Binding_Parse(n->text, &key)) {
        out->binds.push_back(Binding{h, key});
        Node_PutText(n, std::wstring());
    } else if (Binding_Shaped(n->text)) {
        Node_PutText(n, std::wstring());
    }
}
}  // namespace

bool Binding_Parse(const std::wstring& text, std::wstring* key)
{
    size_t hl = wcslen(kBindHead);
    if (text.size() < hl + 2 || text.compare(0, hl, kBindHead) != 0 || text.back() != L'}') return false;
    std::wstring k = text.substr(hl, text.size() - hl - 1);
    if (k.empty()) return false;
    for (wchar_t c : k)
        if (!Key_Char_Ok(c)) return false;
    *key = k;
    return true;
}

Template* Template_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_TEMPLATE) ? static_cast<Template*>(o) : nullptr;
}

intptr_t Template_FromXml(int type, const char* xml, size_t len)
{
    auto doc = std::make_shared<pugi::xml_document>();
    if (!xml || !doc->load_buffer(xml, len, pugi::parse_default, pugi::encoding_utf8)) return 0;
    pugi::xml_node root = doc->document_element();
    if (!root || !Xml_DepthOk(*doc, "item template") || !Tree_Clean(*doc)) return 0;
    Template* t = new Template();
    t->kind = XC_TEMPLATE;
    t->type = type;
    t->doc = doc;
    const char* rn = root.name();
    if (!strcmp(rn, "xc_template_list")) {
        t->header = root.child("listHeader_item");
        t->item = root.child("list_Item");
    } else if (!strcmp(rn, "xc_template_listBox") || !strcmp(rn, "xc_template_tree")) {
        pugi::xml_node wrap = root.child("listBox_item");
        if (!wrap) wrap = root.child("tree_item");
        t->item = wrap ? wrap : root;
    } else if (!strcmp(rn, "xc_template_listView")) {
        // The part the type asks for: the block header, the item, or both.
        if (type & XC_TEMPLATE_LISTVIEW_GROUP) t->group = root.child("listView_group");
        if (type & XC_TEMPLATE_LISTVIEW_ITEM) t->item = root.child("listView_item");
    } else {
        delete t;
        return 0;
    }
    bool isView = !strcmp(rn, "xc_template_listView"), wantView = (type & XC_TEMPLATE_LISTVIEW_GROUP_ITEM) != 0;
    bool isTree = !strcmp(rn, "xc_template_tree");
    // A list box takes a row part, a list needs its header part, a tree its own root; list-view
    // files load only as list-view templates, with every part asked for.
    if (isView != wantView || (type == XC_TEMPLATE_TREE && !isTree) ||
        ((type & XC_TEMPLATE_LISTVIEW_GROUP) && !t->group) || ((type & XC_TEMPLATE_LISTVIEW_ITEM) && !t->item) ||
        (type == XC_TEMPLATE_LIST && !t->header) || (type == XC_TEMPLATE_LISTBOX && !t->item)) {
        delete t;
        return 0;
    }
    Guard g;
    return Handle_Add(t);
}

bool Template_Build(pugi::xml_node part, intptr_t parent, Instance* out)
{
    Node* box = Node_Create(XC_ELE, parent);
    if (!box) return false;
    box->bkTransparent = true;
    box->mouseThrough = true;
    out->root = box->h;
    out->objs.clear();
    out->binds.clear();
    if (part) Loader_Build(part, box->h, &out->objs);
    for (intptr_t h : out->objs) Collect(h, out);
    return true;
}

intptr_t Instance_Find(const Instance& in, int itemId)
{
    for (intptr_t h : in.objs) {
        Node* n = Node_Get(h);
        if (n && n->itemId == itemId) return h;
    }
    return 0;
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HTMPL XC_CALL XTemp_LoadZipMem(int nType, const void* data, int length, WSTR pFileName, WSTR pPassword)
{
    if (nType != XC_TEMPLATE_LISTBOX && nType != XC_TEMPLATE_LIST && nType != XC_TEMPLATE_TREE &&
        nType != XC_TEMPLATE_LISTVIEW_GROUP && nType != XC_TEMPLATE_LISTVIEW_ITEM &&
        nType != XC_TEMPLATE_LISTVIEW_GROUP_ITEM)
        return 0;
    std::string xml;
    if (!Zip_Read(data, length, pFileName, pPassword, &xml)) return 0;
    return Template_FromXml(nType, xml.data(), xml.size());
}

XC_API BOOL XC_CALL XTemp_LoadZipMemEx(int nType, const void* data, int length, WSTR pFileName, WSTR pPassword,
                                       HTMPL* pOutTemp1, HTMPL* pOutTemp2)
{
    if (pOutTemp1) *pOutTemp1 = 0;
    if (pOutTemp2) *pOutTemp2 = 0;
    // Only list-view files hold two parts: the group template first, the item template second.
    if (nType != XC_TEMPLATE_LISTVIEW_GROUP_ITEM || !pOutTemp1 || !pOutTemp2) return FALSE;
    std::string xml;
    if (!Zip_Read(data, length, pFileName, pPassword, &xml)) return FALSE;
    HTMPL group = Template_FromXml(XC_TEMPLATE_LISTVIEW_GROUP, xml.data(), xml.size());
    HTMPL item = group ? Template_FromXml(XC_TEMPLATE_LISTVIEW_ITEM, xml.data(), xml.size()) : 0;
    if (!item) {
        Guard g;
        Handle_Remove(group);
        return FALSE;
    }
    *pOutTemp1 = group;
    *pOutTemp2 = item;
    return TRUE;
}

}  // extern "C"
