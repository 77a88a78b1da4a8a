#include "app/machine_id.h"

#include <cstddef>

static_assert(MachineIdTemplate.size() == 19);
static_assert(MachineIdLetters.size() == 10);

std::uint64_t HashBytes(const char* first, const char* last, std::uint64_t initial)
{
    std::uint64_t hash = initial;
    for (const char* p = first; p != last; ++p) {
        // Bytes 0x80..0xFF count as negative values, sign-extended to 64 bits.
        const auto value = static_cast<std::int8_t>(static_cast<unsigned char>(*p));
        hash ^= (hash << 5) + (hash >> 2) + static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
    return hash;
}

std::uint64_t HashIdentity(std::string_view identity)
{
    return HashBytes(identity.data(), identity.data() + identity.size(), HashInitialValue);
}

std::string ShuffleDigits(std::string_view text)
{
    std::string out(text);
    const std::size_t length = text.size();
    if (length < 2) {
        return out;
    }
    const std::size_t half = length / 2;
    for (std::size_t i = 0; i < half; ++i) {
        out[2 * i] = text[length - 1 - i];
        out[2 * i + 1] = text[i];
    }
    if (length % 2 != 0) {
        out[length - 1] = text[half];
    }
    return out;
}

std::string FormatMachineId(std::uint64_t hash)
{
    const std::string digits = ShuffleDigits(std::to_string(hash));
    std::string out(MachineIdTemplate);
    std::size_t next = 0;
    for (char& place : out) {
        if (place == '-') {
            continue;
        }
        // Fewer than 15 digits: start again from the first.
        const std::size_t index = next < digits.size() ? next : 0;
        place = MachineIdLetters[static_cast<std::size_t>(digits[index] - '0')];
        next = index + 1;
    }
    return out;
}

std::string GetEmptyMachineId()
{
    return std::string(MachineIdTemplate);
}
