#pragma once
// What each byte is to the free-form read of reals, written once as data. The exact skip's
// table, the portable kernel's class bits and the x86 kernels' nibble tables are all made
// from it when the program is compiled, so they cannot drift apart.
#include <array>
#include <cstdint>
#include <string_view>

namespace stationspec::scan {

enum class ByteClass : std::uint8_t {
    other,  // no byte of a value or of a separator: a letter, any other text
    blank,
    comma,
    slash,
    digit,
    sign,
    point,
    exponent,  // the letter before a real's exponent
    star,      // between a repeat's count and its value
    line_feed,
    carriage_return,  // a line end only just before its LF
};

struct ClassedBytes {
    std::string_view bytes;
    ByteClass of;
};

// E for single, D for double and Q for quadruple precision, in either case, all read alike.
inline constexpr ClassedBytes classed_bytes[] = {
    {" \t", ByteClass::blank},          {",", ByteClass::comma}, {"/", ByteClass::slash},
    {"0123456789", ByteClass::digit},   {"+-", ByteClass::sign}, {".", ByteClass::point},
    {"EeDdQq", ByteClass::exponent},    {"*", ByteClass::star},  {"\n", ByteClass::line_feed},
    {"\r", ByteClass::carriage_return},
};

inline constexpr std::array<ByteClass, 256> byte_classes = [] {
    std::array<ByteClass, 256> classes{};
    for (const ClassedBytes& entry : classed_bytes) {
        for (const char c : entry.bytes) classes[std::uint8_t(c)] = entry.of;
    }
    return classes;
}();

constexpr ByteClass class_of(unsigned char c) { return byte_classes[c]; }

// A set of bytes, to describe a bit of a kernel's tables by the classes it holds.
struct ByteSet {
    std::array<bool, 256> in{};

    constexpr bool has(unsigned char c) const { return in[c]; }
    constexpr ByteSet operator|(const ByteSet& other) const {
        ByteSet both;
        for (unsigned b = 0; b < 256; ++b) both.in[b] = in[b] || other.in[b];
        return both;
    }
    // The set without the given bytes.
    constexpr ByteSet except(std::string_view bytes) const {
        ByteSet rest = *this;
        for (const char c : bytes) rest.in[std::uint8_t(c)] = false;
        return rest;
    }
    // Those of the given bytes in the set.
    constexpr ByteSet only(std::string_view bytes) const {
        ByteSet kept;
        for (const char c : bytes) kept.in[std::uint8_t(c)] = in[std::uint8_t(c)];
        return kept;
    }
};

constexpr ByteSet bytes_of(ByteClass of) {
    ByteSet set;
    for (unsigned b = 0; b < 256; ++b) set.in[b] = byte_classes[b] == of;
    return set;
}

// The look-up tables of a vector kernel: a byte's low nibble and its high nibble each
// select a set of bits, and the byte has the bits that both sets share.
struct NibbleTables {
    std::array<std::uint8_t, 16> low{};
    std::array<std::uint8_t, 16> high{};

    constexpr std::uint8_t bits_of(unsigned char c) const { return std::uint8_t(low[c & 15] & high[c >> 4]); }
};

// The tables whose bit k (from the lowest) is set for the bytes of bits[k]: the low
// nibbles of those bytes select it, and so do their high nibbles. Each set must be every
// pair of those nibbles (nibbles_give checks it), so that no other byte gets the bit.
constexpr NibbleTables nibble_tables(const std::array<ByteSet, 8>& bits) {
    NibbleTables tables;
    for (unsigned k = 0; k < 8; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            if (!bits[k].has(std::uint8_t(b))) continue;
            tables.low[b & 15] = std::uint8_t(tables.low[b & 15] | (1u << k));
            tables.high[b >> 4] = std::uint8_t(tables.high[b >> 4] | (1u << k));
        }
    }
    return tables;
}

// Whether each byte of care has exactly the bits of the sets it is in.
constexpr bool nibbles_give(const NibbleTables& tables, const std::array<ByteSet, 8>& bits, const ByteSet& care) {
    for (unsigned b = 0; b < 256; ++b) {
        if (!care.has(std::uint8_t(b))) continue;
        unsigned wanted = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if (bits[k].has(std::uint8_t(b))) wanted |= 1u << k;
        }
        if (tables.bits_of(std::uint8_t(b)) != wanted) return false;
    }
    return true;
}

inline constexpr ByteSet every_byte_set = [] {
    ByteSet set;
    set.in.fill(true);
    return set;
}();

}  // namespace stationspec::scan
