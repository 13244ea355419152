// The machine identifier: the formula against values worked out independently
// (zlib's CRC-32 over the UTF-16LE texts), the trait selection, and the real
// traits of this PC.
#include <gtest/gtest.h>

#include <windows.h>
#include <intrin.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "account/machine_id.h"
#include "settings.h"

namespace {
// Traits handed to MachineId_BuildWith, and the names it asked for.
std::map<std::string, std::string> g_traits;
std::vector<std::string> g_asked;

std::string Table_Reader(std::string_view name)
{
    g_asked.emplace_back(name);
    auto it = g_traits.find(std::string(name));
    return it == g_traits.end() ? std::string() : it->second;
}

std::string Id_Of(const char* seed, const char* cpu, const char* bios)
{
    g_traits = {{"CPU", cpu}, {"BIOS", bios}, {"HHD", "WD-HHD-SERIAL"}, {"NIC", "00:11:22:33:44:55"}};
    g_asked.clear();
    return MachineId_BuildWith(seed, false, false, true, true, &Table_Reader);
}

// The seed and a BIOS name as the program holds them, in GBK.
const char kSeedGbk[] = "应用标识";
const char kBiosGbk[] = "主板 BIOS 名称";
const char kGuid[] = "{6F1C2A3B-9D4E-4F50-8A61-7B2C3D4E5F60}";
}  // namespace

TEST(MachineId, TraitTablesGiveTheIdentifiersWorkedOutIndependently)
{
    struct Case {
        const char* seed;
        const char* cpu;
        const char* bios;
        const char* id;
    } cases[] = {
        {kGuid, "BFEBFBFF000906EA", "INTEL  - 6040000", "E723-84C6-F391-C263"},
        {kGuid, "178BFBFF00A20F12", "Default System BIOS", "902D-188B-C816-8C46"},
        {"{00000000-0000-0000-0000-000000000000}", "BFEBFBFF000306A9", "", "67BF-5418-33DF-AA0C"},
        // Spaces around a trait, ASCII and full-width (A1 A1), do not count.
        {kGuid, "BFEBFBFF000906EA", "  INTEL  - 6040000　", "E723-84C6-F391-C263"},
        // Only spaces: the trait is empty and adds nothing.
        {"abc", "   ", "　 　", "15CC-89F0-0AE6-44F8"},
        {"abc", "", "", "15CC-89F0-0AE6-44F8"},
        // Chinese texts are summed over their UTF-16 form, not their GBK bytes.
        {kSeedGbk, "0000000000000000", kBiosGbk, "E14F-3F97-F0A7-9FCC"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, Id_Of(c.seed, c.cpu, c.bios)) << c.seed << " / " << c.bios;
    EXPECT_EQ((std::vector<std::string>{"CPU", "BIOS"}), g_asked) << "only the chosen traits are read, in order";
}

TEST(MachineId, SumsFormatAsFourGroupsOfEvenLengthHex)
{
    struct Case {
        uint32_t sum;
        const char* id;
    } cases[] = {
        {0x1234ABCDu, "1234-ABCD-091A-55E6"}, {0xABCu, "0ABC-0ABC-055E-055E"},
        {0xABCDEF1u, "0ABC-DEF1-055E-6F78"},  {0x80000001u, "8000-0001-C000-0001"},  // half is -1073741823
        {0u, "00-00-00-00"},                  {0xFFFFFFFFu, "FFFF-FFFF-00-00"},       // -1 / 2 truncates to 0
        {0x7u, "07-07-03-03"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, MachineId_FromSum(c.sum)) << std::hex << c.sum;
    EXPECT_EQ("0ABCDEF1", Hex_EvenDigits(0xABCDEF1u));
    EXPECT_EQ("00", Hex_EvenDigits(0));
    EXPECT_EQ("C0000001", Hex_EvenDigits(static_cast<uint32_t>(-1073741823)));
}

TEST(MachineId, CrcCoversTheUtf16BytesWithTheTerminator)
{
    std::string bytes = Text_ToWideGbk("abc");
    EXPECT_EQ(std::string("a\0b\0c\0\0\0", 8), bytes);
    EXPECT_EQ(0x15CC89F0u, Crc32_OfBytes(bytes));
    EXPECT_EQ(0xCBF43926u, Crc32_OfBytes("123456789")) << "the standard check value";
    EXPECT_EQ(0u, Crc32_OfBytes(""));
    EXPECT_EQ(std::string("\x94\x5E\x28\x75\0\0", 6), Text_ToWideGbk("应用")) << u8"应用 (U+5E94 U+7528)";
}

TEST(MachineId, NoFlagMeansTheDiskTraitAndEmptyTraitsChangeTheIdentifier)
{
    g_traits = {{"HHD", "WD-WCC4N1234567"}, {"CPU", "BFEBFBFF000906EA"}};
    g_asked.clear();
    std::string none = MachineId_BuildWith(kGuid, false, false, false, false, &Table_Reader);
    EXPECT_EQ((std::vector<std::string>{"HHD"}), g_asked);
    EXPECT_EQ(MachineId_BuildWith(kGuid, true, false, false, false, &Table_Reader), none);
    g_asked.clear();
    MachineId_BuildWith(kGuid, true, true, true, true, &Table_Reader);
    EXPECT_EQ((std::vector<std::string>{"HHD", "NIC", "CPU", "BIOS"}), g_asked);
    // A trait that cannot be read still gives an identifier, another one.
    std::string withCpu = MachineId_BuildWith(kGuid, false, false, true, false, &Table_Reader);
    g_traits.erase("CPU");
    std::string withoutCpu = MachineId_BuildWith(kGuid, false, false, true, false, &Table_Reader);
    EXPECT_NE(withCpu, withoutCpu);
    EXPECT_EQ(MachineId_BuildWith(kGuid, false, false, false, false, nullptr).size(), withoutCpu.size());
}

TEST(MachineId, CpuTraitIsCpuidLeafOneEdxThenEax)
{
    int regs[4] = {};
    __cpuid(regs, 1);
    char expected[17];
    std::snprintf(expected, sizeof expected, "%08X%08X", static_cast<unsigned>(regs[3]),
                  static_cast<unsigned>(regs[0]));
    EXPECT_EQ(expected, MachineId_CpuTrait());
    EXPECT_EQ(expected, MachineId_GetTrait("CPU"));
}

TEST(MachineId, ThisPcsIdentifierIsStableAndUsesTheBiosName)
{
    std::string bios = MachineId_GetTrait("BIOS");
    EXPECT_FALSE(bios.empty()) << "the BIOS name comes from WMI";
    EXPECT_EQ(bios, MachineId_GetTrait("BIOS")) << "the same on each call";
    EXPECT_TRUE(MachineId_GetTrait("SOMETHING").empty());
    std::string id = MachineId_Build(Settings_AppId(), std::nullopt, std::nullopt, true, true);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}"))) << id;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(id, MachineId_Build(Settings_AppId(), std::nullopt, std::nullopt, true, true));
    // The same sum by hand from the traits of this PC.
    uint32_t sum = Crc32_OfBytes(Text_ToWideGbk(Settings_AppId())) + Crc32_OfBytes(Text_ToWideGbk(MachineId_CpuTrait())) +
                   Crc32_OfBytes(Text_ToWideGbk(bios));
    EXPECT_EQ(MachineId_FromSum(sum), id);
    // A flag passed as false selects nothing.
    EXPECT_EQ(MachineId_Build(Settings_AppId(), std::nullopt, std::nullopt, true, false),
              MachineId_Build(Settings_AppId(), false, false, true, false));
}

namespace {
struct ApartmentRun {
    DWORD model;
    std::string id;
    HRESULT after;
};

DWORD WINAPI Build_InApartment(LPVOID p)
{
    ApartmentRun* a = static_cast<ApartmentRun*>(p);
    HRESULT hr = CoInitializeEx(nullptr, a->model);
    a->id = MachineId_Build(Settings_AppId(), std::nullopt, std::nullopt, true, true);
    // The thread's own COM use is still there: a second init answers S_FALSE.
    a->after = CoInitializeEx(nullptr, a->model);
    if (SUCCEEDED(a->after)) CoUninitialize();
    if (SUCCEEDED(hr)) CoUninitialize();
    return 0;
}
}  // namespace

TEST(MachineId, WorksOnThreadsInEitherComApartment)
{
    std::string expected = MachineId_Build(Settings_AppId(), std::nullopt, std::nullopt, true, true);
    for (DWORD model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
        ApartmentRun run{model, {}, E_FAIL};
        HANDLE t = CreateThread(nullptr, 0, &Build_InApartment, &run, 0, nullptr);
        ASSERT_NE(nullptr, t);
        WaitForSingleObject(t, 30000);
        CloseHandle(t);
        EXPECT_EQ(expected, run.id) << model;
        EXPECT_EQ(S_FALSE, run.after) << "the call must not end the thread's own COM use";
    }
}
