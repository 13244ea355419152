// The machine identifier "XXXX-XXXX-XXXX-XXXX": CRC-32 sums of a seed text (the
// application identifier) and of chosen hardware traits of this PC, computed
// afresh on every call. The sign-in sends it as the client id; the test-point
// cache derives its key from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Each flag selects its trait when given as true; with none selected, HHD is
// used. Callers pass (Settings_AppId(), {}, {}, true, true): CPU and BIOS.
std::string MachineId_Build(std::string_view seed, std::optional<bool> hhd = std::nullopt,
                            std::optional<bool> nic = std::nullopt, std::optional<bool> cpu = std::nullopt,
                            std::optional<bool> bios = std::nullopt);

// The trait of that name ("HHD", "NIC", "CPU", "BIOS"), trimmed of ASCII and
// full-width spaces at both ends; "" when it cannot be read or the name is unknown.
std::string MachineId_GetTrait(std::string_view name);
// CPUID leaf 1: the 8 hex digits of EDX, then the 8 of EAX, upper case.
std::string MachineId_CpuTrait();

// The building blocks, for callers that already hold the trait texts.
using MachineIdTraitReader = std::string (*)(std::string_view name);
// As MachineId_Build, reading the selected traits through reader.
std::string MachineId_BuildWith(std::string_view seed, bool hhd, bool nic, bool cpu, bool bios,
                                MachineIdTraitReader reader);
// The identifier text of a running sum.
std::string MachineId_FromSum(uint32_t sum);
// The UTF-16LE bytes of a GBK text with its terminating zero character.
std::string Text_ToWideGbk(std::string_view text);
// CRC-32 (IEEE 802.3, initial value 0) of the bytes.
uint32_t Crc32_OfBytes(std::string_view bytes);
// Upper-case hex without leading zeros, one "0" in front when the digit count is odd.
std::string Hex_EvenDigits(uint32_t value);
