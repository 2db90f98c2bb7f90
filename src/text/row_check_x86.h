#pragma once
// The byte classes of the check of skipped rows by nibble look-ups, as the x86 kernels
// take them: a byte's low nibble and high nibble each select a set of class bits, and a
// class holds the bytes whose two sets share its bit. The first pair of tables gives
// tab, LF, the exponent letters D and E (either case), blank, comma, sign, point and
// digit (bits 0 to 7): a byte none of them has is rare (a CR, a star, a Q, any other
// text). The second pair tells the rare ones apart: the exponent letter Q (bit 1) and the
// star (bit 2).
#include <cstdint>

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

}  // namespace
}  // namespace stationspec::text
