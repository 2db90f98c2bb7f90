// The check of skipped rows in plain C++, for any processor: each byte's class from a
// table, gathered into the block's masks a byte at a time.
#include <array>
#include <cstdint>

#include "text/row_check_blocks.h"

namespace stationspec::text {

namespace {

enum ClassBit : std::uint16_t {
    digit_class = 1 << 0,
    point_class = 1 << 1,
    exponent_class = 1 << 2,
    sign_class = 1 << 3,
    comma_class = 1 << 4,
    line_feed_class = 1 << 5,
    carriage_return_class = 1 << 6,
    star_class = 1 << 7,
    blank_class = 1 << 8,
};

constexpr std::array<std::uint16_t, 256> byte_classes = [] {
    std::array<std::uint16_t, 256> classes{};
    for (char c = '0'; c <= '9'; ++c) classes[std::uint8_t(c)] = digit_class;
    classes['.'] = point_class;
    for (char c : {'E', 'e', 'D', 'd', 'Q', 'q'}) classes[std::uint8_t(c)] = exponent_class;
    classes['+'] = classes['-'] = sign_class;
    classes[','] = comma_class;
    classes['\n'] = line_feed_class;
    classes['\r'] = carriage_return_class;
    classes['*'] = star_class;
    classes[' '] = classes['\t'] = blank_class;
    return classes;
}();

BlockClasses classify_portable(const unsigned char* block) {
    BlockClasses c;
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned bits = byte_classes[block[k]];
        const Mask at = Mask(1) << k;
        if ((bits & digit_class) != 0) c.digit |= at;
        if ((bits & point_class) != 0) c.point |= at;
        if ((bits & exponent_class) != 0) c.exponent |= at;
        if ((bits & sign_class) != 0) c.sign |= at;
        if ((bits & comma_class) != 0) c.comma |= at;
        if ((bits & line_feed_class) != 0) c.line_feed |= at;
        if ((bits & carriage_return_class) != 0) c.carriage_return |= at;
        if ((bits & star_class) != 0) c.star |= at;
        if (bits == 0) c.other |= at;
    }
    c.rare = c.carriage_return | c.star | c.other;
    return c;
}

// No quick look: every block classed fully, the plain path the others are held to.
struct PortableKernel {
    static BlockClasses classify(const unsigned char* block) { return classify_portable(block); }
};

}  // namespace

RowCheck check_rows_portable(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends) {
    return check_rows(first, last, wanted, after_value, per_row, more_rows, ends, PortableKernel{});
}

}  // namespace stationspec::text
