// Clean-up of the string fields of a storage device descriptor: printable cut,
// hexadecimal decoding, byte-pair swap and trimming. Pure C++: byte classes are
// fixed ASCII classes, independent of any locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using ByteVector = std::vector<std::uint8_t>;

// Tab, line feed, vertical tab, form feed, carriage return, space.
inline constexpr std::string_view TrimSet = "\t\n\v\f\r ";

// First byte in [first, last) outside 0x20..0x7F, or last.
const std::uint8_t* FindFirstNonPrintable(const std::uint8_t* first, const std::uint8_t* last);

// First byte in [first, last) that is not 0-9, A-F or a-f, or last.
const std::uint8_t* FindFirstNonHexDigit(const std::uint8_t* first, const std::uint8_t* last);

// Swaps the two bytes of every 2-byte unit in [first, last).
void ByteSwapUnits(std::uint8_t* first, std::uint8_t* last);

// The printable run of a field that starts at offset: it ends before the first
// non-printable byte or at end. Reads nothing outside [offset, end), and
// nothing past the reply itself.
ByteVector ExtractPrintableBytes(std::span<const std::uint8_t> reply, std::uint32_t offset, std::uint32_t end);

// Pairs of hex digits spelling letters, digits, '-' or space; empty when the
// input is anything else.
ByteVector DecodeHexPairs(const ByteVector& bytes);

// Bytes before the first NUL with the two bytes of each pair swapped (an odd
// last byte dropped); empty when there are fewer than two pairs.
std::string SwapBytePairs(const ByteVector& bytes);

std::string& TrimRight(std::string& text, std::string_view set);
std::string& TrimLeft(std::string& text, std::string_view set);
std::string& Trim(std::string& text, std::string_view set);

// The cleaned text of the field that starts at offset.
std::string DecodeDescriptorString(std::span<const std::uint8_t> reply, std::uint32_t offset, std::uint32_t end);
