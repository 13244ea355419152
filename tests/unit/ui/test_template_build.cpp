// Run-time item templates: the header text byte for byte, and keys from the
// server that cannot rewrite ids or add markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/template_build.h"

namespace {
// One header cell whose field is given as name; Cell inserts a number right after it.
const std::string kCell1 =
    "<layoutEleUI drawBorder=\"false\" enableCanvas=\"false\" layout.alignH=\"left\" layout.alignV=\"center\" "
    "layout.height=\"fill\" layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.width=\"fill\" "
    "mouseThrough=\"true\"><shapeText content=\"{binding field=name}\" layout.height=\"fill\" "
    "layout.width=\"auto\" textColor=\"#FF646464\" /></layoutEleUI>";
// The cells sit between the listHeader_item tags that close the head and open the tail.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_list showT=\"true\"><listHeader_item>";
const std::string kTail = "</listHeader_item><list_Item /></xc_template_list>";

std::string Cell(int i)
{
    std::string c = kCell1;
    // "field=name" has 10 characters, so the number lands right after it: Cell(3) gives
    // field=name3.
    c.replace(c.find("field=name") + 10, 0, std::to_string(i));
    return c;
}
}  // namespace

TEST(ListTemplate, HeaderCellsBindNumberedFields)
{
    // Zero and negative counts give head and tail with no cells.
    EXPECT_EQ(kHead + kTail, ListTemplate_BuildHeader(0));
    EXPECT_EQ(kHead + Cell(1) + kTail, ListTemplate_BuildHeader(1));
    // Cells are joined with CRLF between them, none before the first or after the last.
    EXPECT_EQ(kHead + Cell(1) + "\r\n" + Cell(2) + "\r\n" + Cell(3) + kTail, ListTemplate_BuildHeader(3));
    const std::string twelve = ListTemplate_BuildHeader(12);
    // The closing brace makes each search exact, so field=name1 cannot match inside field=name12.
    EXPECT_NE(std::string::npos, twelve.find("field=name12}"));
    EXPECT_EQ(std::string::npos, twelve.find("field=name13}"));
    EXPECT_EQ(kHead + kTail, ListTemplate_BuildHeader(-4));
}

TEST(ListTemplate, KeyedCellsEscapeHostileKeys)
{
    // The cell's itemID is 1 and its field is name; each key replaces name in its own copy while
    // the id counts up from 1.
    const std::string cell = "<layoutEleUI itemID=\"1\"><buttonUI content=\"{binding field=name}\" /></layoutEleUI>";
    // Plain keys come out exactly as the fixed text with the key in place.
    EXPECT_EQ("<layoutEleUI itemID=\"1\"><buttonUI content=\"{binding field=model}\" /></layoutEleUI>\r\n"
              "<layoutEleUI itemID=\"2\"><buttonUI content=\"{binding field=size}\" /></layoutEleUI>",
              Template_BuildKeyedCells(cell, "1", "name", {"model", "size"}, "\r\n"));
    struct Case {
        const char* key;
        const char* field;
    } cases[] = {
        {"100", "100"},  // digits in a key are not ids
        {"a1b", "a1b"},
        {"name", "name"},
        {"x\"/><buttonUI itemID=\"101", "x&quot;/&gt;&lt;buttonUI itemID=&quot;101"},
        {"a&b'c", "a&amp;b&apos;c"},
        {"型号", "型号"},  // GBK passes unchanged
    };
    for (const Case& c : cases) {
        // With one key and no separator passed, the result is the single cell.
        EXPECT_EQ(std::string("<layoutEleUI itemID=\"1\"><buttonUI content=\"{binding field=") + c.field +
                      "}\" /></layoutEleUI>",
                  Template_BuildKeyedCells(cell, "1", "name", {c.key}))
            << c.key;
    }
    // No keys give empty text.
    EXPECT_EQ("", Template_BuildKeyedCells(cell, "1", "name", {}));
}

TEST(ListTemplate, ReplaceAllAndEscape)
{
    EXPECT_EQ("a-b-c", Text_ReplaceAll("a1b1c", "1", "-"));
    // An empty search text leaves the input unchanged.
    EXPECT_EQ("100", Text_ReplaceAll("100", "", "x"));
    // All five XML special characters become entities.
    EXPECT_EQ("&lt;&gt;&amp;&quot;&apos;", Xml_Escape("<>&\"'"));
}
