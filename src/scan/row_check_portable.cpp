// The check of skipped rows in plain C++, for any processor: each byte's class from a
// table, gathered into the block's masks a byte at a time.
#include <array>
#include <cstdint>

#define STATIONSPEC_ROW_CHECK_TARGET portable
#include "scan/row_check_blocks.h"
#include "scan/row_check_classes.h"

namespace stationspec::scan::portable {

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

// A slash, like any other text, is in no class: the exact skip decides it.
constexpr std::uint16_t class_bit(ByteClass of) {
    switch (of) {
        case ByteClass::digit:
            return digit_class;
        case ByteClass::point:
            return point_class;
        case ByteClass::exponent:
            return exponent_class;
        case ByteClass::sign:
            return sign_class;
        case ByteClass::comma:
            return comma_class;
        case ByteClass::line_feed:
            return line_feed_class;
        case ByteClass::carriage_return:
            return carriage_return_class;
        case ByteClass::star:
            return star_class;
        case ByteClass::blank:
            return blank_class;
        case ByteClass::slash:
        case ByteClass::other:
            break;
    }
    return 0;
}

constexpr std::array<std::uint16_t, 256> class_bits = [] {
    std::array<std::uint16_t, 256> bits{};
    for (unsigned b = 0; b < 256; ++b) bits[b] = class_bit(byte_classes[b]);
    return bits;
}();

BlockClasses classify_portable(const unsigned char* block) {
    BlockClasses c;
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned bits = class_bits[block[k]];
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

RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends) {
    return check_rows_with(first, last, wanted, after_value, per_row, more_rows, ends, PortableKernel{});
}

}  // namespace stationspec::scan::portable
