// The machine identifier: the CRC-32 sums of the seed and the chosen traits,
// formatted as four groups of hex digits; the CPU trait from CPUID and the
// others from WMI.
#include "account/machine_id.h"

#include <windows.h>
#include <intrin.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include "ui/text_wide.h"

namespace {
// ntdll's CRC-32 (IEEE 802.3, reflected). Looked up at run time: the import
// library does not declare it.
using RtlCrc32Fn = DWORD(WINAPI*)(DWORD initial, const BYTE* data, INT length);

RtlCrc32Fn Crc32_Routine()
{
    static RtlCrc32Fn routine = reinterpret_cast<RtlCrc32Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlComputeCrc32")));
    return routine;
}

// The table form of the same sum, for a system without the ntdll routine.
uint32_t Crc32_Table(const unsigned char* data, size_t length)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Trims ASCII spaces and the GBK full-width space A1 A1 at both ends, stepping
// over two-byte characters as units.
std::string Trim_Spaces(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // From the front the units are known exactly.
    for (;;) {
        if (begin < end && text[begin] == ' ') {
            ++begin;
        } else if (begin + 1 < end && static_cast<unsigned char>(text[begin]) == 0xA1 &&
                   static_cast<unsigned char>(text[begin + 1]) == 0xA1) {
            begin += 2;
        } else {
            break;
        }
    }
    // From the back: find where each trailing unit starts by walking from the front.
    for (;;) {
        size_t last = begin, i = begin;
        while (i < end) {
            last = i;
            i += (static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < end) ? 2 : 1;
        }
        if (end > begin && last == end - 1 && text[last] == ' ') {
            end = last;
        } else if (end > begin + 1 && last == end - 2 && static_cast<unsigned char>(text[last]) == 0xA1 &&
                   static_cast<unsigned char>(text[last + 1]) == 0xA1) {
            end = last;
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

std::string Variant_Text(const VARIANT& value)
{
    if (value.vt == VT_BSTR && value.bstrVal) return Text_FromWide(value.bstrVal);
    VARIANT copy;
    VariantInit(&copy);
    std::string text;
    if (value.vt != VT_NULL && value.vt != VT_EMPTY &&
        SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BSTR)) && copy.bstrVal)
        text = Text_FromWide(copy.bstrVal);
    VariantClear(&copy);
    return text;
}

bool Variant_IsTrue(const VARIANT& value)
{
    VARIANT copy;
    VariantInit(&copy);
    bool on = SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BOOL)) &&
              copy.boolVal != VARIANT_FALSE;
    VariantClear(&copy);
    return on;
}

// The first instance of the class (the first whose filter property is true,
// when one is named) and its property as text; "" when WMI does not answer.
std::string Wmi_FirstValue(IWbemServices* services, const wchar_t* className, const wchar_t* property,
                           const wchar_t* filter)
{
    BSTR cls = SysAllocString(className);
    IEnumWbemClassObject* instances = nullptr;
    HRESULT hr = services->CreateInstanceEnum(cls, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                              &instances);
    SysFreeString(cls);
    if (FAILED(hr) || !instances) return std::string();
    CoSetProxyBlanket(instances, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    std::string text;
    for (;;) {
        IWbemClassObject* item = nullptr;
        ULONG got = 0;
        if (instances->Next(static_cast<LONG>(WBEM_INFINITE), 1, &item, &got) != WBEM_S_NO_ERROR || got == 0 ||
            !item)
            break;
        bool take = true;
        if (filter) {
            VARIANT flag;
            VariantInit(&flag);
            take = SUCCEEDED(item->Get(filter, 0, &flag, nullptr, nullptr)) && Variant_IsTrue(flag);
            VariantClear(&flag);
        }
        if (take) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(item->Get(property, 0, &value, nullptr, nullptr))) text = Variant_Text(value);
            VariantClear(&value);
        }
        item->Release();
        if (take) break;
    }
    instances->Release();
    return text;
}

// The WMI traits, read with the same class, property and instance as the
// script function of earlier versions.
std::string Wmi_Trait(std::string_view name)
{
    const wchar_t* cls = nullptr;
    const wchar_t* property = nullptr;
    const wchar_t* filter = nullptr;
    if (name == "BIOS") {
        cls = L"Win32_BIOS";
        property = L"Name";
    } else if (name == "HHD") {
        cls = L"Win32_PhysicalMedia";
        property = L"SerialNumber";
    } else if (name == "NIC") {
        cls = L"Win32_NetworkAdapterConfiguration";
        property = L"MacAddress";
        filter = L"IPEnabled";
    } else {
        return std::string();
    }
    HRESULT init = CoInitialize(nullptr);
    std::string text;
    IWbemLocator* locator = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        locator) {
        BSTR space = SysAllocString(L"ROOT\\CIMV2");
        IWbemServices* services = nullptr;
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
            services) {
            CoSetProxyBlanket(services, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
            text = Wmi_FirstValue(services, cls, property, filter);
            services->Release();
        }
        SysFreeString(space);
        locator->Release();
    }
    // Only a successful initialisation of this call is balanced; a thread already
    // in another apartment keeps its own.
    if (init == S_OK || init == S_FALSE) CoUninitialize();
    return text;
}

std::string Trait_FromSystem(std::string_view name) { return MachineId_GetTrait(name); }

std::string Hex_Upper(uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return text;
}

std::string Group_First(const std::string& text) { return text.size() < 4 ? text : text.substr(0, 4); }
std::string Group_Last(const std::string& text) { return text.size() < 4 ? text : text.substr(text.size() - 4); }
}  // namespace

std::string Text_ToWideGbk(std::string_view text)
{
    std::wstring wide = Text_ToWide(text);
    const char* bytes = reinterpret_cast<const char*>(wide.c_str());
    return std::string(bytes, (wide.size() + 1) * sizeof(wchar_t));
}

uint32_t Crc32_OfBytes(std::string_view bytes)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (RtlCrc32Fn routine = Crc32_Routine(); routine && bytes.size() <= 0x7FFFFFFF)
        return routine(0, data, static_cast<INT>(bytes.size()));
    return Crc32_Table(data, bytes.size());
}

std::string Hex_EvenDigits(uint32_t value)
{
    int digits = 1;
    for (uint32_t v = value >> 4; v; v >>= 4) ++digits;
    if (digits % 2) ++digits;
    return Hex_Upper(value, digits);
}

std::string MachineId_FromSum(uint32_t sum)
{
    std::string a = Hex_EvenDigits(sum);
    // Halved as a signed number, truncating toward zero.
    int32_t half = static_cast<int32_t>(sum) / 2;
    std::string b = Hex_EvenDigits(static_cast<uint32_t>(half));
    return Group_First(a) + "-" + Group_Last(a) + "-" + Group_First(b) + "-" + Group_Last(b);
}

std::string MachineId_CpuTrait()
{
    int regs[4] = {0, 0, 0, 0};  // EAX, EBX, ECX, EDX
    __cpuidex(regs, 1, 0);
    return Hex_Upper(static_cast<uint32_t>(regs[3]), 8) + Hex_Upper(static_cast<uint32_t>(regs[0]), 8);
}

std::string MachineId_GetTrait(std::string_view name)
{
    if (name == "CPU") return MachineId_CpuTrait();
    return Trim_Spaces(Wmi_Trait(name));
}

std::string MachineId_BuildWith(std::string_view seed, bool hhd, bool nic, bool cpu, bool bios,
                                MachineIdTraitReader reader)
{
    if (!hhd && !nic && !cpu && !bios) hhd = true;
    uint32_t sum = Crc32_OfBytes(Text_ToWideGbk(seed));
    const struct {
        bool on;
        const char* name;
    } traits[] = {{hhd, "HHD"}, {nic, "NIC"}, {cpu, "CPU"}, {bios, "BIOS"}};
    for (const auto& t : traits) {
        if (!t.on || !reader) continue;
        std::string text = Trim_Spaces(reader(t.name));
        if (!text.empty()) sum += Crc32_OfBytes(Text_ToWideGbk(text));  // wraps modulo 2^32
    }
    return MachineId_FromSum(sum);
}

std::string MachineId_Build(std::string_view seed, std::optional<bool> hhd, std::optional<bool> nic,
                            std::optional<bool> cpu, std::optional<bool> bios)
{
    return MachineId_BuildWith(seed, hhd.value_or(false), nic.value_or(false), cpu.value_or(false),
                               bios.value_or(false), &Trait_FromSystem);
}
