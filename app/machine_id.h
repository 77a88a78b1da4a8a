// Derivation of the machine identifier from a disk identity text.
// Pure C++: no Windows headers, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Five groups of three letter places; the unfilled form is shown when no disk
// identity could be read.
inline constexpr std::string_view MachineIdTemplate = "XXX-XXX-XXX-XXX-XXX";

// The letter for each decimal digit 0..9, and the state the hash starts from.
// Every identifier ever shown depends on both: never change them.
inline constexpr std::string_view MachineIdLetters = "HKTRMWZQBN";
inline constexpr std::uint64_t HashInitialValue = 0x5A3C96E1F02B7D48;

// Shift-add-xor hash over [first, last), each byte taken as a signed 8-bit value.
std::uint64_t HashBytes(const char* first, const char* last, std::uint64_t initial);

// HashBytes over every byte of the identity (embedded NULs included).
std::uint64_t HashIdentity(std::string_view identity);

// Reorders characters: last, first, second-last, second, ...; an odd length
// ends with the middle character.
std::string ShuffleDigits(std::string_view text);

// The 19-character identifier for a hash.
std::string FormatMachineId(std::uint64_t hash);

std::string GetEmptyMachineId();
