/*
 * Pins the machine identifier from start to end. HashBytes folds a byte range into a 64-bit hash
 * from a given start value, and HashIdentity starts it from HashInitialValue. ShuffleDigits
 * reorders a decimal string, and FormatMachineId spells the result as five dash-separated groups
 * of three letters from MachineIdLetters. Fixed identities with their expected identifiers guard
 * the alphabet and the initial value against change, and GetEmptyMachineId is checked against the
 * template.
 */
#include "app/machine_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// Starting from 0 keeps HashInitialValue out of the per-byte step, so the expected values stay
// small enough to follow.
std::uint64_t HashFromZero(const std::string& bytes)
{
    return HashBytes(bytes.data(), bytes.data() + bytes.size(), 0);
}

TEST(HashBytes, MatchesKnownValuesFromZero)
{
    struct Case {
        std::string bytes;
        std::uint64_t expected;
    };
    // Each byte is read as a signed char: from zero, the single byte 0x80 yields -128
    // sign-extended to 64 bits, and the empty range returns the start value unchanged.
    const Case cases[] = {
        {"", 0},
        {"a", 0x61},
        {"abc", 110586},
        {std::string("a\0", 2), 3161},          // a NUL byte counts
        {"\x80", 0xFFFFFFFFFFFFFF80},           // signed byte -128
        {"\xFF", 0xFFFFFFFFFFFFFFFF},           // signed byte -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashFromZero(c.bytes), c.expected) << "bytes of length " << c.bytes.size();
    }
}

TEST(HashBytes, LeftShiftDropsTopBitAndRightShiftIsLogical)
{
    const char zero = 0;
    const std::uint64_t top = std::uint64_t{1} << 63;
    // From a hash with only bit 63 set and one zero byte, the expected result is bits 63 and 61
    // alone, so no sign extension fills the upper bits.
    EXPECT_EQ(HashBytes(&zero, &zero + 1, top), top + (std::uint64_t{1} << 61));
}

TEST(HashIdentity, EmptyIdentityIsInitialValue)
{
    EXPECT_EQ(HashIdentity(""), HashInitialValue);
}

TEST(HashIdentity, HashesEveryByteIncludingEmbeddedNul)
{
    const std::string withNul("a\0b", 3);
    // The identity is hashed over its full size, not up to its first NUL, so "a\0b" differs from
    // "a".
    EXPECT_EQ(HashIdentity(withNul), HashBytes(withNul.data(), withNul.data() + 3, HashInitialValue));
    EXPECT_NE(HashIdentity(withNul), HashIdentity("a"));
}

TEST(ShuffleDigits, ReadsLastFirstSecondLastSecond)
{
    // Worked example: "12345" is read as 5, 1, 4, 2, 3, alternating from the back and the front
    // towards the middle, giving "51423"; empty and one-digit strings come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"7", "7"},
        {"12", "21"},
        {"123", "312"},
        {"1234", "4132"},
        {"12345", "51423"},
        {"123456", "615243"},
        {"1234567", "7162534"},
        {"12345678901234567890", "01928374655647382910"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(ShuffleDigits(input), expected) << input;
    }
}

TEST(FormatMachineId, SpellsShuffledDigitsWithTheAlphabet)
{
    // Each digit picks the letter of MachineIdLetters at its value, so 0 spells H and 7 spells Q
    // throughout.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "HHH-HHH-HHH-HHH-HHH"},
        {7, "QQQ-QQQ-QQQ-QQQ-QQQ"},
        {42, "TMT-MTM-TMT-MTM-TMT"},
        {123, "RKT-RKT-RKT-RKT-RKT"},
        {12345678901234, "MKR-TTR-KMH-WNZ-BQM"},
        {100000000000000, "HKH-HHH-HHH-HHH-HHH"},
        {12345678901234567890u, "HKN-TBR-QMZ-WWZ-MQR"},
    };
    for (const auto& [hash, expected] : cases) {
        EXPECT_EQ(FormatMachineId(hash), expected) << hash;
    }
}

TEST(FormatMachineId, AlwaysNineteenCharactersWithSeparatorsInPlace)
{
    for (const std::uint64_t hash : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{99999999999999},
                                     std::uint64_t{18446744073709551615u}}) {
        const std::string id = FormatMachineId(hash);
        ASSERT_EQ(id.size(), 19u);
        for (std::size_t i = 0; i < id.size(); ++i) {
            // Dashes sit at positions 3, 7, 11 and 15, between five three-letter groups.
            if (i % 4 == 3) {
                EXPECT_EQ(id[i], '-');
            } else {
                EXPECT_NE(MachineIdLetters.find(id[i]), std::string_view::npos) << id;
            }
        }
    }
}

// These pin the alphabet and the initial value: a change here changes the
// identifier of every machine.
TEST(MachineId, IdentifiersOfFixedIdentitiesNeverChange)
{
    const std::pair<std::string, std::string> cases[] = {
        {" ", "HTK-NHZ-HBQ-MTH-MQN"},
        {"S1 P2", "RRB-RWR-KBW-WZZ-MRR"},
        {"WD-WCC4N0123456 WDC WD10EZEX-08WN4A0", "HZH-MTR-ZWH-QQM-MRH"},
    };
    for (const auto& [identity, expected] : cases) {
        EXPECT_EQ(FormatMachineId(HashIdentity(identity)), expected) << '"' << identity << '"';
    }
    EXPECT_EQ(HashInitialValue, 0x5A3C96E1F02B7D48u);
    EXPECT_EQ(MachineIdLetters, "HKTRMWZQBN");
}

TEST(MachineId, AlphabetHasTenDistinctCapitals)
{
    const std::set<char> letters(MachineIdLetters.begin(), MachineIdLetters.end());
    EXPECT_EQ(letters.size(), 10u);
    for (const char letter : MachineIdLetters) {
        EXPECT_TRUE(letter >= 'A' && letter <= 'Z');
    }
}

TEST(GetEmptyMachineId, IsTheTemplate)
{
    EXPECT_EQ(GetEmptyMachineId(), "XXX-XXX-XXX-XXX-XXX");
    // An identity made of one space must still format to letters, distinct from the template.
    EXPECT_NE(FormatMachineId(HashIdentity(" ")), MachineIdTemplate);
}

}  // namespace
