#include "disk/descriptor_strings.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

bool IsPrintable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7F;
}

bool IsHexDigit(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
}

bool IsWhitespace(std::uint8_t byte)
{
    return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// Values a decoded pair may spell: ASCII letters, digits, '-' and space.
bool IsAcceptedDecodedValue(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == '-' || byte == ' ';
}

std::uint8_t HexValue(std::uint8_t digit)
{
    if (digit <= '9') {
        return static_cast<std::uint8_t>(digit - '0');
    }
    if (digit <= 'F') {
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    }
    return static_cast<std::uint8_t>(digit - 'a' + 10);
}

std::size_t LengthBeforeNul(const ByteVector& bytes)
{
    return static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) - bytes.begin());
}

}  // namespace

const std::uint8_t* FindFirstNonPrintable(const std::uint8_t* first, const std::uint8_t* last)
{
    return std::find_if_not(first, last, IsPrintable);
}

const std::uint8_t* FindFirstNonHexDigit(const std::uint8_t* first, const std::uint8_t* last)
{
    return std::find_if_not(first, last, IsHexDigit);
}

void ByteSwapUnits(std::uint8_t* first, std::uint8_t* last)
{
    for (std::uint8_t* unit = first; last - unit >= 2; unit += 2) {
        std::swap(unit[0], unit[1]);
    }
}

ByteVector ExtractPrintableBytes(std::span<const std::uint8_t> reply, std::uint32_t offset, std::uint32_t end)
{
    // Compared as sizes, so an offset with the top bit set is simply out of range.
    const std::size_t limit = std::min<std::size_t>(end, reply.size());
    if (offset >= limit) {
        return {};
    }
    const std::uint8_t* first = reply.data() + offset;
    const std::uint8_t* last = reply.data() + limit;
    return ByteVector(first, FindFirstNonPrintable(first, last));
}

ByteVector DecodeHexPairs(const ByteVector& bytes)
{
    const std::size_t length = LengthBeforeNul(bytes);
    if (length % 2 != 0) {
        return {};
    }
    // A NUL is not a hex digit, so an input holding one is never decoded.
    if (FindFirstNonHexDigit(bytes.data(), bytes.data() + bytes.size()) != bytes.data() + bytes.size()) {
        return {};
    }
    try {
        ByteVector decoded;
        decoded.reserve(length / 2);
        for (std::size_t i = 0; i < length; i += 2) {
            const auto value = static_cast<std::uint8_t>(HexValue(bytes[i]) << 4 | HexValue(bytes[i + 1]));
            if (!IsAcceptedDecodedValue(value)) {
                return {};
            }
            decoded.push_back(value);
        }
        return decoded;
    } catch (const std::exception&) {
        return {};
    }
}

std::string SwapBytePairs(const ByteVector& bytes)
{
    const std::size_t length = LengthBeforeNul(bytes);
    if (length < 4) {
        return {};
    }
    ByteVector swapped(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length / 2 * 2));
    ByteSwapUnits(swapped.data(), swapped.data() + swapped.size());
    return std::string(swapped.begin(), swapped.end());
}

std::string& TrimRight(std::string& text, std::string_view set)
{
    const std::size_t keep = text.find_last_not_of(set);
    text.erase(keep == std::string::npos ? 0 : keep + 1);
    return text;
}

std::string& TrimLeft(std::string& text, std::string_view set)
{
    text.erase(0, std::min(text.find_first_not_of(set), text.size()));
    return text;
}

std::string& Trim(std::string& text, std::string_view set)
{
    return TrimLeft(TrimRight(text, set), set);
}

std::string DecodeDescriptorString(std::span<const std::uint8_t> reply, std::uint32_t offset, std::uint32_t end)
{
    const ByteVector raw = ExtractPrintableBytes(reply, offset, end);
    if (raw.empty()) {
        return {};
    }
    std::string text;
    const ByteVector decoded = DecodeHexPairs(raw);
    if (!decoded.empty()) {
        text = SwapBytePairs(decoded);
    } else if (raw.size() < 2) {
        return {};
    } else if (IsWhitespace(raw[0]) && IsWhitespace(raw[1])) {
        // Fields that start with two blanks are stored with their bytes swapped.
        text = SwapBytePairs(raw);
    } else {
        text.assign(raw.begin(), raw.end());
    }
    return Trim(text, TrimSet);
}
