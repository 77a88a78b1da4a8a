/*
 * Checks how strings are read from storage descriptor replies. The helpers tested here cut a
 * printable run between a field's offset and an end index, decode text written as hex pairs, swap
 * byte pairs and trim blanks. The worked examples pin what DecodeDescriptorString gives for plain,
 * hex, pair-swapped, padded and cut fields. The later tests pin each helper on its own.
 */
#include "disk/descriptor_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Converts between text and ByteVector byte for byte, so expected values can be written as
// strings.
ByteVector Bytes(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

std::string Text(const ByteVector& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The field's bytes at offset 8 behind filler, ending with a NUL, so that the
// field runs to its first non-printable byte.
std::string DecodeField(const std::string& field)
{
    // The \x01 filler lies before the offset, and the added NUL ends the printable run. So end can
    // be the whole reply size without taking in anything past the field.
    const ByteVector reply = Bytes(std::string(8, '\x01') + field + std::string(1, '\0'));
    return DecodeDescriptorString(reply, 8, static_cast<std::uint32_t>(reply.size()));
}

TEST(DecodeDescriptorString, WorkedExamples)
{
    // Among the cases, hex 32533041 decodes to 2S0A and comes out pair-swapped as S2A0. Two
    // leading blanks make a plain field come out pair-swapped and trimmed. Hex that decodes to a
    // NUL or a control byte is kept as written, and a one-byte field gives nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"32533041", "S2A0"},
        {"2020202041423132", "BA21"},
        {"6162636465666768", "badcfehg"},
        {"414243", ""},
        {"4142", ""},
        {"12345678", "12345678"},
        {"41424", "41424"},
        {"41424300", "41424300"},
        {"AB", "AB"},
        {"QR", "QR"},
        {"  S2A0", "2S0A"},
        {"  AB  CD", "BA  DC"},
        {"  X", ""},
        {"  ", ""},
        {" ABCD", "ABCD"},
        {"A BCD", "A BCD"},
        {"XY-12  ", "XY-12"},
        {"A", ""},
        {"\x7F", ""},
        {"AB\x01" "CD", "AB"},
        {"    ", ""},
        {"20202020", ""},
        {"4a2D4a2D", "-J-J"},
        {"AB\x7F" "CD", "AB\x7F" "CD"},
        {"  AB\x7F\x7F", "BA\x7F\x7F"},
        {std::string("\0AB", 3), ""},
        {"AB\x80" "CD", "AB"},
        {"AB\x1F" "CD", "AB"},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(DecodeField(field), expected) << "field '" << field << "'";
    }
}

TEST(DecodeDescriptorString, FieldRunsToEndWithoutTerminator)
{
    const ByteVector reply = Bytes("xxxxQR-7");
    // End is an index into the whole reply, not a length: offset 4 with end 6 takes bytes 4 and 5.
    EXPECT_EQ(DecodeDescriptorString(reply, 4, 8), "QR-7");
    EXPECT_EQ(DecodeDescriptorString(reply, 4, 6), "QR");
}

TEST(ExtractPrintableBytes, ReadsNothingOutsideOffsetAndEnd)
{
    const ByteVector reply = Bytes("ABCDEFGH");
    struct Case {
        std::uint32_t offset;
        std::uint32_t end;
        std::string expected;
    };
    // End is exclusive and is held to the reply's size; an offset at or past the end, however
    // large, gives nothing.
    const Case cases[] = {
        {0, 8, "ABCDEFGH"},
        {2, 5, "CDE"},
        {7, 8, "H"},
        {8, 8, ""},                 // offset at the end
        {9, 8, ""},                 // offset beyond the end
        {0x80000000u, 8, ""},       // top bit set
        {0xFFFFFFFFu, 8, ""},
        {4, 0xFFFFFFFFu, "EFGH"},   // end beyond the reply is held to the reply
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(ExtractPrintableBytes(reply, c.offset, c.end)), c.expected)
            << "offset " << c.offset << " end " << c.end;
    }
}

TEST(ExtractPrintableBytes, CutsAtFirstNonPrintableKeepingDel)
{
    // Bytes from space up to DEL count as printable. A NUL, a control byte or any byte from 0x80
    // ends the run, so a NUL at the start gives nothing.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("A\x7F" "B\0C", 5), "A\x7F" "B"},
        {"AB\x80" "C", "AB"},
        {"AB\x1F" "C", "AB"},
        {std::string("\0AB", 3), ""},
        {" ~", " ~"},
    };
    for (const auto& [field, expected] : cases) {
        const ByteVector reply = Bytes(field);
        EXPECT_EQ(Text(ExtractPrintableBytes(reply, 0, static_cast<std::uint32_t>(reply.size()))), expected);
    }
}

TEST(DecodeHexPairs, DecodesOnlyEvenAcceptedHexText)
{
    // Hex digits of either case are read. Space, '-', digits and letters pass, while NUL, '/' and
    // bytes from 0x80 do not. One rejected pair, an odd length or a NUL empties the whole result.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"4a2D", "J-"},
        {"41", "A"},
        {"2030397A5A", " 09zZ"},
        {"415", ""},                          // odd
        {"41G2", ""},                         // not hex
        {"4100", ""},                         // NUL is not accepted
        {"412F", ""},                         // '/' is not accepted
        {"41FF", ""},                         // nothing from 0x80 up
        {std::string("41\0" "42", 5), ""},    // a NUL in the input
        {std::string("4142\0", 5), ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Text(DecodeHexPairs(Bytes(input))), expected) << input;
    }
}

TEST(SwapBytePairs, SwapsWholePairsBeforeFirstNul)
{
    // ABCDE gives BADC with E left out, while ABC, and AB before a NUL, give nothing; bytes after
    // the first NUL are ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDE", "BADC"},
        {"ABC", ""},
        {"ABCD", "BADC"},
        {std::string("ABCD\0EF", 7), "BADC"},
        {std::string("AB\0CDEF", 7), ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SwapBytePairs(Bytes(input)), expected) << input;
    }
}

TEST(Trim, RemovesRunsOfSetMembersFromBothEnds)
{
    struct Case {
        std::string text;
        std::string set;
        std::string expected;
    };
    const Case cases[] = {
        {" \t a b \r\n", std::string(TrimSet), "a b"},
        {"\v\f", std::string(TrimSet), ""},
        {"", std::string(TrimSet), ""},
        {"  keep  ", "", "  keep  "},
        {"xxaxbxx", "x", "axb"},
        {"\x7F" "A\x7F", std::string(TrimSet), "\x7F" "A\x7F"},
    };
    // Each case is copied because Trim changes its text in place through a reference.
    for (Case c : cases) {
        EXPECT_EQ(Trim(c.text, c.set), c.expected);
    }
}

TEST(Trim, OneSidedTrimsAndChaining)
{
    std::string text = "  mid  ";
    // TrimRight changes text itself, so TrimLeft starts from "  mid". The last check shows Trim
    // returns that same string, which allows chaining.
    EXPECT_EQ(TrimRight(text, " "), "  mid");
    EXPECT_EQ(TrimLeft(text, " "), "mid");
    EXPECT_EQ(&Trim(text, " "), &text);
}

TEST(TrimSet, IsTheSixAsciiBlanks)
{
    // DEL is not one of the six, as the last Trim case shows.
    EXPECT_EQ(TrimSet, std::string_view("\x09\x0A\x0B\x0C\x0D\x20"));
}

TEST(ByteSwapUnits, SwapsEachUnitInPlace)
{
    ByteVector bytes = Bytes("1234");
    // Takes begin and end pointers; with this input, each two-byte unit is reversed.
    ByteSwapUnits(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(Text(bytes), "2143");
}

}  // namespace
