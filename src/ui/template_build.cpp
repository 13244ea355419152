// Run-time item templates: the list header template and keyed cells.
#include "ui/template_build.h"

namespace {
// The header template's fixed start and end; the header cells go between them.
constexpr std::string_view kHeaderHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_list showT=\"true\"><listHeader_item>";
constexpr std::string_view kHeaderTail = "</listHeader_item><list_Item /></xc_template_list>";
// The cell up to and after its one field name.
constexpr std::string_view kCellHead =
    "<layoutEleUI drawBorder=\"false\" enableCanvas=\"false\" layout.alignH=\"left\" layout.alignV=\"center\" "
    "layout.height=\"fill\" layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.width=\"fill\" "
    "mouseThrough=\"true\"><shapeText content=\"{binding field=name";
constexpr std::string_view kCellTail =
    "}\" layout.height=\"fill\" layout.width=\"auto\" textColor=\"#FF646464\" /></layoutEleUI>";
}  // namespace

// Cell i binds the field "name" followed by i, so n = 2 gives "name1" and "name2". Cells are
// joined by CRLF, and an n of 0 or less gives just the start and end.
std::string ListTemplate_BuildHeader(int n)
{
    std::string xml(kHeaderHead);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) xml += "\r\n";
        xml.append(kCellHead).append(std::to_string(i)).append(kCellTail);
    }
    xml.append(kHeaderTail);
    return xml;
}

// Works byte by byte: only the five XML special characters are replaced, and every other byte is
// copied unchanged.
std::string Xml_Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Matches do not overlap and are found left to right; replaced text is not searched again.
// Example: "aaa" with "aa" replaced by "b" gives "ba". An empty search text returns a copy of the
// input.
std::string Text_ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size())
        out.append(text.substr(pos, hit - pos)).append(to);
    out.append(text.substr(pos));
    return out;
}

// The 1-based index is filled in before the key, so a key that happens to contain the index mark
// is left as it is. Example: the key "a&b" in the first cell becomes index 1 and key "a&amp;b". An
// empty key list gives "".
std::string Template_BuildKeyedCells(std::string_view cellText, std::string_view indexMark,
                                     std::string_view keyMark, const std::vector<std::string>& keys,
                                     std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out.append(separator);
        std::string cell = Text_ReplaceAll(cellText, indexMark, std::to_string(i + 1));
        out += Text_ReplaceAll(cell, keyMark, Xml_Escape(keys[i]));
    }
    return out;
}
