#pragma once
// The byte classes of the check of skipped rows by nibble look-ups, as the x86 kernels
// take them: a byte's low nibble and high nibble each select a set of class bits, and a
// class holds the bytes whose two sets share its bit. The first pair of tables gives
// tab, LF, the exponent letters D and E (either case), blank, comma, sign, point and
// digit (bits 0 to 7): a byte none of them has is rare (a CR, a star, a Q, any other
// text). The second pair tells the rare ones apart: the exponent letter Q (bit 1) and the
// star (bit 2).
#include <cstdint>

#include "text/row_check_blocks.h"

namespace stationspec::text {
namespace {

constexpr std::uint8_t tab_bit = 1, line_feed_bit = 2, exponent_bit = 4, blank_bit = 8, comma_bit = 16,
                       sign_bit = 32, point_bit = 64, digit_bit = 128;
constexpr std::uint8_t fortran_exponent_bit = 2, star_bit = 4;

// Indexed by the low nibble, then by the high nibble. D and E are 0x44, 0x45, d and e
// 0x64, 0x65.
constexpr std::uint8_t low_classes[16] = {blank_bit | digit_bit,
                                          digit_bit,
                                          digit_bit,
                                          digit_bit,
                                          exponent_bit | digit_bit,
                                          exponent_bit | digit_bit,
                                          digit_bit,
                                          digit_bit,
                                          digit_bit,
                                          tab_bit | digit_bit,
                                          line_feed_bit,
                                          sign_bit,
                                          comma_bit,
                                          sign_bit,
                                          point_bit,
                                          0};
constexpr std::uint8_t high_classes[16] = {
    tab_bit | line_feed_bit, 0, blank_bit | comma_bit | sign_bit | point_bit, digit_bit, exponent_bit, 0, exponent_bit,
    0, 0, 0, 0, 0, 0, 0, 0, 0};
// Q is 0x51, q 0x71; * is 0x2A.
constexpr std::uint8_t low_letters[16] = {0, fortran_exponent_bit, 0, 0, 0, 0, 0, 0, 0, 0, star_bit, 0, 0, 0, 0, 0};
constexpr std::uint8_t high_letters[16] = {0, 0, star_bit, 0, 0, fortran_exponent_bit, 0, fortran_exponent_bit,
                                           0, 0, 0, 0, 0, 0, 0, 0};


// The classes of a 64-byte block, taken a vector at a time. V names the vector of an
// instruction set and the few operations the two kernels take from it: Vector, width
// (bytes a vector), splat, table (a 16-entry look-up in every lane), load, both (and),
// high_nibbles, look_up (a byte shuffle), equal, and top_bits (the movemask).
template <class V>
[[gnu::always_inline]] inline Mask class_bits(typename V::Vector classes, int bit) {
    return V::top_bits(V::shift_left(classes, 7 - bit));
}

template <class V>
[[gnu::always_inline]] inline BlockClasses classify_by_nibbles(const unsigned char* block) {
    using Vector = typename V::Vector;
    const Vector low_nibble = V::splat(0x0F);
    const Vector low_table = V::table(low_classes);
    const Vector high_table = V::table(high_classes);
    BlockClasses c;
    for (int part = 0; part < 64 / V::width; ++part) {
        const Vector bytes = V::load(block + V::width * part);
        const Vector classes = V::both(V::look_up(low_table, V::both(bytes, low_nibble)),
                                       V::look_up(high_table, V::high_nibbles(bytes, low_nibble)));
        const int shift = V::width * part;
        c.digit |= V::top_bits(classes) << shift;
        c.point |= class_bits<V>(classes, 6) << shift;
        c.sign |= class_bits<V>(classes, 5) << shift;
        c.comma |= class_bits<V>(classes, 4) << shift;
        c.exponent |= class_bits<V>(classes, 2) << shift;
        c.line_feed |= class_bits<V>(classes, 1) << shift;
        c.rare |= V::top_bits(V::equal(classes, V::splat(0))) << shift;
    }
    if (__builtin_expect(c.rare != 0, 0)) {
        const Vector low_letter_table = V::table(low_letters);
        const Vector high_letter_table = V::table(high_letters);
        Mask fortran_exponent = 0;
        for (int part = 0; part < 64 / V::width; ++part) {
            const Vector bytes = V::load(block + V::width * part);
            const Vector letters = V::both(V::look_up(low_letter_table, V::both(bytes, low_nibble)),
                                           V::look_up(high_letter_table, V::high_nibbles(bytes, low_nibble)));
            const int shift = V::width * part;
            c.carriage_return |= V::top_bits(V::equal(bytes, V::splat('\r'))) << shift;
            c.star |= class_bits<V>(letters, 2) << shift;
            fortran_exponent |= class_bits<V>(letters, 1) << shift;
        }
        c.exponent |= fortran_exponent;
        c.other = c.rare & ~(c.carriage_return | c.star | fortran_exponent);
    }
    return c;
}

}  // namespace
}  // namespace stationspec::text
