// The agreement's marker file and the agreement text's shape.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "account/agreement_wnd.h"

namespace {
// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string Temp_Path(const char* name)
{
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "tarvomi_marker_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

void Write_Bytes(const std::string& path, const std::string& bytes)
{
    // trunc makes each write replace the file entirely, so a short case does not read bytes left
    // over from a longer one.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read_Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace

// All cases reuse one file. The value comes from the first four bytes read little-endian, with
// missing bytes taken as zero: the two-byte case reads 0x37E8. Only the exact value counts as
// accepted, so trailing bytes do no harm and three bytes still pass.
TEST(AgreementMarker, FirstFourBytesDecideLittleEndianMissingBytesZero)
{
    struct Case {
        const char* what;
        std::string bytes;
        int32_t value;
        bool accepted;
    } cases[] = {
        {"exact", std::string("\xE8\x37\x03\x00", 4), 210920, true},
        {"followed by more", std::string("\xE8\x37\x03\x00garbage\n", 12), 210920, true},
        {"three bytes", std::string("\xE8\x37\x03", 3), 210920, true},
        {"two bytes", std::string("\xE8\x37", 2), 0x37E8, false},
        {"empty", std::string(), 0, false},
        {"big-endian", std::string("\x00\x03\x37\xE8", 4), static_cast<int32_t>(0xE8370300u), false},
        {"another value", std::string("\xE9\x37\x03\x00", 4), 210921, false},
        {"as text", std::string("210920"), 0x39303132, false},
        {"negative", std::string("\xFF\xFF\xFF\xFF", 4), -1, false},
    };
    std::string path = Temp_Path("table.lic");
    for (const Case& c : cases) {
        Write_Bytes(path, c.bytes);
        EXPECT_EQ(c.value, Agreement_ReadMarker(path.c_str())) << c.what;
        EXPECT_EQ(c.accepted, Agreement_IsAccepted(path.c_str())) << c.what;
    }
    // With the file gone, the marker reads 0 and is not accepted.
    DeleteFileA(path.c_str());
    EXPECT_EQ(0, Agreement_ReadMarker(path.c_str())) << "missing";
    EXPECT_FALSE(Agreement_IsAccepted(path.c_str()));
}

TEST(AgreementMarker, AcceptingReplacesTheFileWithFourBytes)
{
    std::string path = Temp_Path("write.lic");
    // A 100-byte file first shows that writing truncates the file rather than overwriting only its
    // first four bytes.
    Write_Bytes(path, std::string(100, 'x'));
    ASSERT_TRUE(Agreement_WriteMarker(path.c_str()));
    EXPECT_EQ(std::string("\xE8\x37\x03\x00", 4), Read_Bytes(path));
    EXPECT_TRUE(Agreement_IsAccepted(path.c_str()));
    DeleteFileA(path.c_str());
    // A place that cannot hold the file answers false.
    std::string dir = Temp_Path("dir.lic");
    // A folder at the path cannot be opened as a file. The second call also shows that parent
    // folders are not created.
    CreateDirectoryA(dir.c_str(), nullptr);
    EXPECT_FALSE(Agreement_WriteMarker(dir.c_str()));
    EXPECT_FALSE(Agreement_WriteMarker((dir + "\\no\\such\\dir\\x.lic").c_str()));
    RemoveDirectoryA(dir.c_str());
}

TEST(AgreementText, HasItsLineStructure)
{
    // Built from pointer and byte count, so the size check counts every byte of the text.
    std::string text(kAgreement_Text, kAgreement_TextBytes);
    EXPECT_EQ(5177u, text.size());
    EXPECT_NE("\r\n", text.substr(text.size() - 2)) << "no final line break";
    int lines = 0, empty = 0, headings = 0;
    // A clause "n. …" with n above 1 stands right below clause n - 1 of its
    // section: numbered in order, no blank line inside a list.
    int previousClause = 0;
    // The bound includes text.size(), so a last line with no line break is still counted. After
    // it, begin becomes size + 2 and the loop ends.
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        ++lines;
        if (line.empty()) ++empty;
        if (!line.empty() && line[0] == '#') ++headings;
        // A lone CR or LF inside a line would mean a broken line ending.
        EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << "line " << lines;
        int clause = 0;
        size_t digits = 0;
        // Leading digits count as a clause number only when ". " follows them: "3. x" gives 3,
        // while "3) x" and "2024" give 0.
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            clause = clause * 10 + (line[digits++] - '0');
        if (digits == 0 || line.compare(digits, 2, ". ") != 0) clause = 0;
        if (clause > 1) {
            EXPECT_EQ(clause - 1, previousClause) << "line " << lines;
        } else if (clause == 1) {
            EXPECT_EQ(0, previousClause) << "line " << lines << " starts a list inside a list";
        }
        // A heading resets the count, so each section's list starts again at 1. Any other line
        // that is not a clause, a blank line included, also sets it to 0, so a following clause
        // above 1 fails.
        previousClause = !line.empty() && line[0] == '#' ? 0 : clause;
        begin = end + 2;
    }
    EXPECT_EQ(71, lines);
    EXPECT_EQ(17, empty);
    EXPECT_EQ(9, headings);
    EXPECT_EQ(0u, text.find("#Tarvomi ")) << "it names the product";
    EXPECT_EQ(std::string::npos, text.find("刷机工具箱"))
        << "no other product name";
    // It reads as GBK throughout.
    EXPECT_GT(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0), 0);
}
