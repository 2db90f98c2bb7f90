#pragma once
// The byte classes of the check of skipped rows by nibble look-ups, as the x86 kernels
// take them: a byte's low nibble and high nibble each select a set of class bits, and a
// class holds the bytes whose two sets share its bit. The tables are made from the byte
// classes when the kernels are compiled, each bit named by the bytes it holds. The full
// look's first pair gives tab, LF, the exponent letters D and E (either case), blank,
// comma, sign, point and digit (bits 0 to 7): a byte none of them has is rare (a CR, a
// star, a Q, any other text). The second pair tells the rare ones apart: the exponent
// letter Q (bit 1) and the star (bit 2).
#include <array>
#include <cstddef>
#include <cstdint>

#include "scan/row_check_blocks.h"
#include "scan/row_check_classes.h"

namespace stationspec::scan::STATIONSPEC_ROW_CHECK_TARGET {
namespace {

constexpr int tab_bit = 0, line_feed_bit = 1, exponent_bit = 2, blank_bit = 3, comma_bit = 4, sign_bit = 5,
              point_bit = 6, digit_bit = 7;
constexpr std::array<ByteSet, 8> full_look_bits = [] {
    std::array<ByteSet, 8> bits{};
    bits[tab_bit] = bytes_of(ByteClass::blank).only("\t");
    bits[line_feed_bit] = bytes_of(ByteClass::line_feed);
    bits[exponent_bit] = bytes_of(ByteClass::exponent).except("Qq");
    bits[blank_bit] = bytes_of(ByteClass::blank).except("\t");
    bits[comma_bit] = bytes_of(ByteClass::comma);
    bits[sign_bit] = bytes_of(ByteClass::sign);
    bits[point_bit] = bytes_of(ByteClass::point);
    bits[digit_bit] = bytes_of(ByteClass::digit);
    return bits;
}();
constexpr NibbleTables full_look_tables = nibble_tables(full_look_bits);
static_assert(nibbles_give(full_look_tables, full_look_bits, every_byte_set));
static_assert(digit_bit == 7, "the digits' mask is the classes' top bits alone");

constexpr int fortran_exponent_bit = 1, star_bit = 2;
constexpr std::array<ByteSet, 8> rare_bits = [] {
    std::array<ByteSet, 8> bits{};
    bits[fortran_exponent_bit] = bytes_of(ByteClass::exponent).only("Qq");
    bits[star_bit] = bytes_of(ByteClass::star);
    return bits;
}();
constexpr NibbleTables rare_tables = nibble_tables(rare_bits);
static_assert(nibbles_give(rare_tables, rare_bits, every_byte_set));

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
    const Vector low_table = V::table(full_look_tables.low);
    const Vector high_table = V::table(full_look_tables.high);
    BlockClasses c;
    for (int part = 0; part < 64 / V::width; ++part) {
        const Vector bytes = V::load(block + V::width * part);
        const Vector classes = V::both(V::look_up(low_table, V::both(bytes, low_nibble)),
                                       V::look_up(high_table, V::high_nibbles(bytes, low_nibble)));
        const int shift = V::width * part;
        c.digit |= V::top_bits(classes) << shift;
        c.point |= class_bits<V>(classes, point_bit) << shift;
        c.sign |= class_bits<V>(classes, sign_bit) << shift;
        c.comma |= class_bits<V>(classes, comma_bit) << shift;
        c.exponent |= class_bits<V>(classes, exponent_bit) << shift;
        c.line_feed |= class_bits<V>(classes, line_feed_bit) << shift;
        c.rare |= V::top_bits(V::equal(classes, V::splat(0))) << shift;
    }
    if (__builtin_expect(c.rare != 0, 0)) {
        const Vector low_letter_table = V::table(rare_tables.low);
        const Vector high_letter_table = V::table(rare_tables.high);
        Mask fortran_exponent = 0;
        for (int part = 0; part < 64 / V::width; ++part) {
            const Vector bytes = V::load(block + V::width * part);
            const Vector letters = V::both(V::look_up(low_letter_table, V::both(bytes, low_nibble)),
                                           V::look_up(high_letter_table, V::high_nibbles(bytes, low_nibble)));
            const int shift = V::width * part;
            c.carriage_return |= V::top_bits(V::equal(bytes, V::splat('\r'))) << shift;
            c.star |= class_bits<V>(letters, star_bit) << shift;
            fortran_exponent |= class_bits<V>(letters, fortran_exponent_bit) << shift;
        }
        c.exponent |= fortran_exponent;
        c.other = c.rare & ~(c.carriage_return | c.star | fortran_exponent);
    }
    return c;
}

// The quick look at a block: the bytes of plain rows only (digits, points, signs, the
// exponent letters D and E, blanks, commas, line feeds and stars) are classed, one bit
// each, and every other byte (a tab, a CR, a Q, a slash, any other text) is left in no
// class, for the full look (files with CR LF line ends have a look of their own, which
// takes a CR just before its LF as a blank).
constexpr std::uint8_t quick_point = 0x80, quick_digit = 0x40, quick_sign = 0x20, quick_exponent = 0x10,
                       quick_blank = 0x08, quick_comma = 0x04, quick_line_feed = 0x02, quick_star = 0x01;
// The place of the one bit of a quick class.
constexpr int bit_index(std::uint8_t bit) {
    int k = 0;
    while ((bit >> k) != 1) ++k;
    return k;
}
constexpr std::array<ByteSet, 8> quick_bits = [] {
    std::array<ByteSet, 8> bits{};
    bits[bit_index(quick_point)] = bytes_of(ByteClass::point);
    bits[bit_index(quick_digit)] = bytes_of(ByteClass::digit);
    bits[bit_index(quick_sign)] = bytes_of(ByteClass::sign);
    bits[bit_index(quick_exponent)] = bytes_of(ByteClass::exponent).except("Qq");
    bits[bit_index(quick_blank)] = bytes_of(ByteClass::blank).except("\t");
    bits[bit_index(quick_comma)] = bytes_of(ByteClass::comma);
    bits[bit_index(quick_line_feed)] = bytes_of(ByteClass::line_feed);
    bits[bit_index(quick_star)] = bytes_of(ByteClass::star);
    return bits;
}();
// The masks are taken from the top bit of the classes shifted: the point's unshifted, the
// line feed's shifted by 6, the exponent letter's by 3.
static_assert(quick_point == 0x80 && (quick_line_feed << 6) == 0x80 && (quick_exponent << 3) == 0x80);
constexpr NibbleTables quick_tables = nibble_tables(quick_bits);
static_assert(nibbles_give(quick_tables, quick_bits, every_byte_set));
constexpr ByteSet quick_classed = [] {
    ByteSet all;
    for (const ByteSet& bits : quick_bits) all = all | bits;
    return all;
}();
// Token bytes are the classes from quick_exponent up: adding this to a byte's classes sets
// its top bit exactly then.
constexpr std::uint8_t quick_token_offset = 0x80 - quick_exponent;

// For each class, the classes the byte before it may not be in, as the number grammar has
// it, or where the full look must decide (a point or a star not after a digit, a comma
// after a separator, which may be a null, a separator after a star, a repeat of nulls).
struct NotAfter {
    std::uint8_t quick_class;
    std::uint8_t classes_before;
};
constexpr std::uint8_t quick_not_after_separator = quick_sign | quick_exponent | quick_star;
constexpr NotAfter quick_not_after[] = {
    {quick_digit, 0},
    {quick_point, std::uint8_t(~quick_digit)},
    // Inside a value, a sign comes only after its exponent letter.
    {quick_sign, quick_digit | quick_point | quick_sign},
    // The mantissa wants a digit.
    {quick_exponent, std::uint8_t(~(quick_digit | quick_point))},
    // A value's end wants a digit.
    {quick_blank, quick_not_after_separator},
    {quick_line_feed, quick_not_after_separator},
    {quick_comma, std::uint8_t(~(quick_digit | quick_point))},
    // Its count.
    {quick_star, std::uint8_t(~quick_digit)},
};
// Bit k holds the bytes of every class that may not come after a byte of class bit k.
constexpr std::array<ByteSet, 8> quick_not_after_bits = [] {
    std::array<ByteSet, 8> bits{};
    for (unsigned k = 0; k < 8; ++k) {
        for (const NotAfter& rule : quick_not_after) {
            if ((rule.classes_before >> k & 1) == 0) continue;
            for (unsigned j = 0; j < 8; ++j) {
                if ((rule.quick_class >> j & 1) != 0) bits[k] = bits[k] | quick_bits[j];
            }
        }
    }
    return bits;
}();
constexpr NibbleTables not_after_tables = nibble_tables(quick_not_after_bits);
// Bytes in no class leave the block to the full look, whatever the tables give them;
// but a CR, which the look of CR LF files takes as a blank, must forbid no more.
static_assert(nibbles_give(not_after_tables, quick_not_after_bits, quick_classed));
static_assert((not_after_tables.bits_of('\r') & ~quick_not_after_separator) == 0);
// The bytes from 0x80 up are in no class and forbid nothing, so that a look-up that gives
// them 0 by their top bit alone gives them what the tables do.
static_assert([] {
    for (unsigned b = 0x80; b < 256; ++b) {
        if (quick_tables.bits_of(std::uint8_t(b)) != 0 || not_after_tables.bits_of(std::uint8_t(b)) != 0) return false;
    }
    return true;
}());

inline std::uint8_t quick_classes_of(unsigned char byte) { return quick_tables.bits_of(byte); }

// The quick look, a vector at a time; V as for classify_by_nibbles, with besides: zero,
// shift_in (each byte of a vector replaced by the one before it, the first by the last of
// the vector before), add_saturated, any_set (whether two vectors share a bit), either
// (or) and least (the unsigned minimum of each byte).
template <class V, bool line_end_pairs = false>
struct QuickLook {
    using Vector = typename V::Vector;
    static constexpr std::size_t parts = 64 / V::width;
    // The classes of the last vector looked at, the one before the next.
    Vector before = V::zero();

    // The low nibbles' look-ups take the bytes as they are: a byte shuffle gives 0 for an
    // index with its top bit set, as the high nibbles' tables give those bytes.
    [[gnu::always_inline]] static Vector classes(Vector bytes) {
        const Vector low_nibble = V::splat(0x0F);
        return V::both(V::look_up(V::table(quick_tables.low), bytes),
                       V::look_up(V::table(quick_tables.high), V::high_nibbles(bytes, low_nibble)));
    }

    // Ready to look at the block at block: false when the byte before it is in no class,
    // or is a point after no digit, so that the quick look cannot tell what may follow it.
    [[gnu::always_inline]] bool start(const unsigned char* block, const unsigned char* first, Mask point_after_digit) {
        if (block == first) {
            before = V::splat(char(quick_blank));
            return true;
        }
        const std::uint8_t last = quick_classes_of(block[-1]);
        if (last == 0 || (last == quick_point && point_after_digit == 0)) return false;
        before = classes(V::load(block - V::width));
        return true;
    }

    // The block's masks, when each of its bytes is in a class and may follow the byte
    // before it; clean is false otherwise, and the masks are then not taken.
    //
    // With line_end_pairs (for files with CR LF line ends), a CR is taken as a blank, and a
    // block is clean only where each of its CRs stands just before an LF of the block.
    [[gnu::always_inline]] QuickBlock look(const unsigned char* block) {
        const Vector low_nibble = V::splat(0x0F);
        Vector classes_of[parts];
        Vector wrong = V::zero();
        Vector least = V::zero();
        [[maybe_unused]] Mask carriage_return = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            const Vector bytes = V::load(block + V::width * part);
            const Vector high = V::high_nibbles(bytes, low_nibble);
            Vector here =
                V::both(V::look_up(V::table(quick_tables.low), bytes), V::look_up(V::table(quick_tables.high), high));
            Vector not_after = V::both(V::look_up(V::table(not_after_tables.low), bytes),
                                       V::look_up(V::table(not_after_tables.high), high));
            if constexpr (line_end_pairs) {
                const Vector is_carriage_return = V::equal(bytes, V::splat('\r'));
                carriage_return |= V::top_bits(is_carriage_return) << (V::width * int(part));
                here = V::either(here, V::both(is_carriage_return, V::splat(char(quick_blank))));
                not_after =
                    V::either(not_after, V::both(is_carriage_return, V::splat(char(quick_not_after_separator))));
            }
            wrong = V::either(wrong, V::both(not_after, V::shift_in(here, before)));
            // A byte in no class has no bits: the least of the block's classes is then 0.
            least = part == 0 ? here : V::least(least, here);
            before = here;
            classes_of[part] = here;
        }
        wrong = V::either(wrong, V::equal(least, V::zero()));
        // A block with a star, rarer than one without, is told apart by the same test as a
        // block that is not clean.
        Vector any_class = classes_of[0];
        for (std::size_t part = 1; part < parts; ++part) any_class = V::either(any_class, classes_of[part]);
        const Vector special = V::either(wrong, V::both(any_class, V::splat(char(quick_star))));
        if constexpr (line_end_pairs) {
            if (V::any_set(wrong, wrong)) return QuickBlock{};
            QuickBlock q = masks(classes_of, any_class, V::any_set(any_class, V::splat(char(quick_star))));
            // Each CR just before an LF of the block.
            if ((carriage_return >> 63) != 0 || ((carriage_return << 1) & ~q.line_feed) != 0) return QuickBlock{};
            return q;
        } else {
            if (V::any_set(special, special)) {
                if (V::any_set(wrong, wrong)) return QuickBlock{};
                return masks(classes_of, any_class, true);
            }
            return masks(classes_of, any_class, false);
        }
    }

    // The masks of a clean block; a star's mask is taken by the caller, where it needs it
    // (star_mask). Most blocks of values written without an exponent have no exponent
    // letter: its mask is then 0 without being taken.
    [[gnu::always_inline]] static QuickBlock masks(const Vector (&classes_of)[parts], Vector any_class, bool stars) {
        Mask token = 0;
        Mask point = 0;
        Mask line_feed = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            const Vector here = classes_of[part];
            const int shift = V::width * int(part);
            token |= V::top_bits(V::add_saturated(here, V::splat(char(quick_token_offset)))) << shift;
            point |= V::top_bits(here) << shift;
            line_feed |= V::top_bits(V::shift_left(here, 6)) << shift;
        }
        Mask exponent = 0;
        if (V::any_set(any_class, V::splat(char(quick_exponent)))) {
            for (std::size_t part = 0; part < parts; ++part) {
                exponent |= V::top_bits(V::shift_left(classes_of[part], 3)) << (V::width * int(part));
            }
        }
        return QuickBlock{token, point, line_feed, exponent, 0, true, stars};
    }

    // The stars of the block at block.
    [[gnu::always_inline]] static Mask star_mask(const unsigned char* block) {
        Mask star = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            star |= V::top_bits(V::equal(V::load(block + V::width * part), V::splat('*'))) << (V::width * int(part));
        }
        return star;
    }
};

}  // namespace
}  // namespace stationspec::scan::STATIONSPEC_ROW_CHECK_TARGET
