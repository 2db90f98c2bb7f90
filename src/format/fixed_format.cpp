#include "format/fixed_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/failure.h"

namespace stationspec::format {

namespace {

// The few blanks before a number, in whole words where there are eight or more: a call
// of the library's fill costs more than the blanks themselves.
[[gnu::always_inline]] inline void fill_blanks(char* field, int count) {
    static constexpr char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (count >= 8) {
        for (int at = 0; at + 8 <= count; at += 8) std::memcpy(field + at, blanks, 8);
        std::memcpy(field + count - 8, blanks, 8);
        return;
    }
    if (count >= 4) {
        std::memcpy(field, blanks, 4);
        std::memcpy(field + count - 4, blanks, 4);
        return;
    }
    if (count > 0) field[0] = ' ';
    if (count > 1) field[1] = ' ';
    if (count > 2) field[2] = ' ';
}

void fill_asterisks(char* field, int width) { std::fill_n(field, width, '*'); }

// Text that starts at the field's first column and is cut to the field, blanks after it.
void left_cut(char* field, int width, std::string_view text) {
    const int shown = std::min(width, int(text.size()));
    std::memcpy(field, text.data(), std::size_t(shown));
    fill_blanks(field + shown, width - shown);
}

// Lays the Fw.d text into the field from digits, the exact value of the magnitude rounded
// to `decimals` places (half-even on exact ties): "I" when decimals is 0, else "I.D…D",
// with I "0" when the rounded magnitude is below 1.
void lay_out_fixed(char* field, int width, bool negative, std::string_view digits, int decimals) {
    const std::size_t point = decimals > 0 ? digits.size() - std::size_t(decimals) - 1 : digits.size();
    std::string_view integer_part = digits.substr(0, point);
    const std::string_view fraction = decimals > 0 ? digits.substr(point + 1) : std::string_view{};
    const bool rounds_to_zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
    const bool sign = negative && !rounds_to_zero;
    if (integer_part == "0") integer_part = {};

    const std::size_t length = (sign ? 1 : 0) + integer_part.size() + 1 + fraction.size();
    if (length > std::size_t(width)) {
        fill_asterisks(field, width);
        return;
    }
    // Below 1 the leading zero is written only when there is room for it.
    const bool leading_zero = integer_part.empty() && length < std::size_t(width);
    const int used = int(length) + (leading_zero ? 1 : 0);
    fill_blanks(field, width - used);
    char* at = field + (width - used);
    if (sign) *at++ = '-';
    if (leading_zero) *at++ = '0';
    at = std::copy(integer_part.begin(), integer_part.end(), at);
    *at++ = '.';
    std::copy(fraction.begin(), fraction.end(), at);
}

// The magnitudes written most, with few decimals and far from the float's range's ends,
// rounded in integers instead of through the general conversion: a float is m * 2^e
// exactly (m below 2^24), so m * 10^decimals shifted by e, rounded half-even on the bits
// shifted out, is the exact value rounded to `decimals` places. False where the scaled
// value would not fit 64 bits and the general conversion is needed.
constexpr int max_fast_decimals = 9;
constexpr std::array<std::uint64_t, max_fast_decimals + 1> powers_of_ten = [] {
    std::array<std::uint64_t, max_fast_decimals + 1> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

bool scale_exactly(float magnitude, int decimals, std::uint64_t& scaled) {
    if (decimals < 0 || decimals > max_fast_decimals) return false;
    // magnitude = mantissa / 2^shift, from the float's fields: a biased exponent of 0 is
    // a subnormal, without the implicit leading bit.
    const auto bits = std::bit_cast<std::uint32_t>(magnitude);
    const int biased = int(bits >> 23);
    const std::uint64_t fraction_bits = bits & 0x7FFFFFu;
    const std::uint64_t mantissa = biased == 0 ? fraction_bits : (fraction_bits | 0x800000u);
    const int shift = biased == 0 ? 149 : 150 - biased;
    const std::uint64_t power = powers_of_ten[std::size_t(decimals)];
    // mantissa * power < 2^24 * 10^9 < 2^54.
    scaled = 0;
    if (shift <= 0) {
        if (shift < -9) return false;
        scaled = (mantissa * power) << -shift;
    } else if (shift < 64) {
        const std::uint64_t whole = mantissa * power;
        scaled = whole >> shift;
        const std::uint64_t rest = whole & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
    }  // a shift of 64 or more leaves less than 2^54 / 2^64 < 1/2: 0
    return true;
}

// The decimal digits of 0 to 99, two characters each: the digits of a value are taken
// two at a time, halving the divisions.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int k = 0; k < 100; ++k) {
        pairs[std::size_t(2 * k)] = char('0' + k / 10);
        pairs[std::size_t(2 * k + 1)] = char('0' + k % 10);
    }
    return pairs;
}();

// Writes the count lowest decimal digits of value just before at, and returns the value
// left above them.
template <typename Unsigned>
[[gnu::always_inline]] inline Unsigned put_digits_of(char*& at, Unsigned value, int count) {
    for (; count >= 2; count -= 2) {
        const std::size_t pair = std::size_t(value % 100) * 2;
        value /= 100;
        at -= 2;
        at[0] = digit_pairs[pair];
        at[1] = digit_pairs[pair + 1];
    }
    if (count == 1) {
        *--at = char('0' + value % 10);
        value /= 10;
    }
    return value;
}

// In 32 bits where the value fits them, as most fields' digits do: a cheaper division.
inline std::uint64_t put_digits_before(char*& at, std::uint64_t value, int count) {
    if (value <= 0xFFFFFFFFu) return put_digits_of<std::uint32_t>(at, std::uint32_t(value), count);
    return put_digits_of<std::uint64_t>(at, value, count);
}

// Writes all the decimal digits of value (none for 0) just before at.
template <typename Unsigned>
[[gnu::always_inline]] inline void put_all_digits_of(char*& at, Unsigned value) {
    for (; value >= 100; value /= 100) {
        const std::size_t pair = std::size_t(value % 100) * 2;
        at -= 2;
        at[0] = digit_pairs[pair];
        at[1] = digit_pairs[pair + 1];
    }
    if (value >= 10) {
        at -= 2;
        at[0] = digit_pairs[std::size_t(value) * 2];
        at[1] = digit_pairs[std::size_t(value) * 2 + 1];
    } else if (value > 0) {
        *--at = char('0' + value);
    }
}

// 10^k for k from 0 to 19, every power of ten 64 bits hold.
constexpr std::array<std::uint64_t, 20> wide_powers_of_ten = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The Fw.d text of scaled / 10^decimals, as lay_out_fixed lays out the same digits: the
// fraction's digits first, from the right, and then those of the integer part that
// they leave.
void lay_out_scaled(char* field, int width, bool negative, std::uint64_t scaled, int decimals) {
    const bool sign = negative && scaled != 0;
    // The integer digits there is room for, and whether the integer part has more.
    const int room = width - decimals - 1 - (sign ? 1 : 0);
    if (room < 0 || (room + decimals < int(wide_powers_of_ten.size()) &&
                     scaled >= wide_powers_of_ten[std::size_t(room + decimals)])) {
        fill_asterisks(field, width);
        return;
    }
    char* at = field + width;
    const std::uint64_t integer_part = put_digits_before(at, scaled, decimals);
    *--at = '.';
    if (integer_part <= 0xFFFFFFFFu) {
        put_all_digits_of<std::uint32_t>(at, std::uint32_t(integer_part));
    } else {
        put_all_digits_of<std::uint64_t>(at, integer_part);
    }
    // Below 1 the leading zero is written only when there is room for it.
    if (integer_part == 0 && room > 0) *--at = '0';
    if (sign) *--at = '-';
    fill_blanks(field, int(at - field));
}

void lay_out_converted(char* field, float magnitude, int width, bool negative, int decimals);

// The eight decimal digits of a value below 10^8, leading zeros included, as the bytes
// of a word in the order they are written (the first digit in the lowest byte): the value
// split in halves of four digits, those in pairs, the pairs in digits, every part at once
// in its own lane of the word.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint32_t value) {
    std::uint64_t lanes = std::uint64_t(value / 10000) | (std::uint64_t(value % 10000) << 32);
    // 10486 / 2^20 and 103 / 2^10 divide by 100 and by 10 exactly in the lanes' ranges.
    std::uint64_t upper = ((lanes * 10486) >> 20) & 0x0000007F0000007Fu;
    lanes = upper | ((lanes - upper * 100) << 16);
    upper = ((lanes * 103) >> 10) & 0x000F000F000F000Fu;
    lanes = upper | ((lanes - upper * 10) << 8);
    return lanes | 0x3030303030303030u;
}

// The Fw.d field of the values written most (fields 9 to 17 wide with 1 to 6 decimals,
// the digits of the rounded magnitude fewer than 8) in a few word operations; false for
// every other field or value, which format_fixed_plain then writes. The rounding is
// scale_exactly's: the float's m * 2^e exactly, times 10^decimals, rounded half-even.
// The last nine columns are laid out as one word and a byte: up to seven digits, the
// point, the decimals, and before them the sign or blanks.
// With the decimals known, the masks and shifts of the layout are constants.
template <int decimals>
[[gnu::always_inline]] inline bool quick_fixed_of(char* field, float value, int width) {
    static_assert(decimals >= 1 && decimals <= 6);
    if constexpr (std::endian::native != std::endian::little) return false;
    if (width < 9 || width > 17) return false;
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    // From 2^23 on (infinity and NaN too) the digits are too many.
    if (magnitude >= 0x4B000000u) return false;
    const int shift = 150 - int(magnitude >> 23);
    char* const end = field + width;
    auto lay_out = [&](std::uint64_t word, char last) {
        static constexpr char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        if (width > 9) std::memcpy(field, blanks, 8);
        std::memcpy(end - 9, &word, 8);
        end[-1] = last;
        return true;
    };
    // A spectrum's rows are mostly zeros at the precision written, and every zero has the
    // same text: "0." and the decimals' zeros, no sign.
    static constexpr std::uint64_t zero_word = [] {
        std::uint64_t word = 0;
        for (int k = 0; k < 8; ++k) {
            const char c = k < 7 - decimals ? ' ' : k == 8 - decimals ? '.' : '0';
            word |= std::uint64_t(std::uint8_t(c)) << (8 * k);
        }
        return word;
    }();
    // mantissa * 10^decimals < 2^24 * 10^6 < 2^44: a shift beyond 44 leaves less than a half.
    if (shift > 44) return lay_out(zero_word, '0');
    const std::uint64_t whole =
        std::uint64_t((magnitude & 0x7FFFFFu) | 0x800000u) * powers_of_ten[std::size_t(decimals)];
    const std::uint64_t half = std::uint64_t(1) << (shift - 1);
    // Half-even: a tie rounds up only when the digit it would leave is odd.
    const std::uint64_t scaled = (whole + half - 1 + ((whole >> shift) & 1)) >> shift;
    if (scaled >= 10'000'000) return false;
    if (scaled == 0) return lay_out(zero_word, '0');
    const std::uint64_t digits = eight_digits(std::uint32_t(scaled));
    // The digits' leading zeros, of which the integer part keeps one.
    const std::uint64_t values = digits ^ 0x3030303030303030u;
    const int zeros = std::countr_zero(values) / 8;
    const int first = std::min(zeros, 7 - decimals);
    const int integer_bytes = 8 - decimals;
    const std::uint64_t integer_mask = (std::uint64_t(1) << (8 * integer_bytes)) - 1;
    std::uint64_t word =
        (digits & integer_mask) | (std::uint64_t('.') << (8 * integer_bytes)) | ((digits & ~integer_mask) << 8);
    const std::uint64_t blank_mask = (std::uint64_t(1) << (8 * first)) - 1;
    word = (word & ~blank_mask) | (0x2020202020202020u & blank_mask);
    if ((bits >> 31) != 0) {
        const int at = 8 * (first - 1);
        word = (word & ~(std::uint64_t(0xFF) << at)) | (std::uint64_t('-') << at);
    }
    return lay_out(word, char(digits >> 56));
}

[[gnu::always_inline]] inline bool quick_fixed(char* field, float value, int width, int decimals) {
    switch (decimals) {
        case 1:
            return quick_fixed_of<1>(field, value, width);
        case 2:
            return quick_fixed_of<2>(field, value, width);
        case 3:
            return quick_fixed_of<3>(field, value, width);
        case 4:
            return quick_fixed_of<4>(field, value, width);
        case 5:
            return quick_fixed_of<5>(field, value, width);
        case 6:
            return quick_fixed_of<6>(field, value, width);
        default:
            return false;
    }
}

// How many of the steps from at on (at most limit, at least one) are of at's entry.
inline int same_entry_steps(const PassStep* at, int limit) {
    int same = 1;
    while (same < limit && at[same].entry == at[0].entry) ++same;
    return same;
}

// Whether quick_fixed takes the entry's fields (each value may still need the general way).
inline bool fills_quickly(const LayoutEntry& entry) {
    return entry.width >= 9 && entry.width <= 17 && entry.decimals >= 1 && entry.decimals <= 6;
}

template <int decimals>
void fill_same_fields_of(char* line, const PassStep* at, int count, const float* values, int width) {
    for (int n = 0; n < count; ++n) {
        char* const field = line + at[n].column;
        if (!quick_fixed_of<decimals>(field, values[n], width)) format_fixed_plain(field, values[n], width, decimals);
    }
}

// Writes count values into the fields of count steps of one F entry that fills_quickly.
void fill_same_fields(char* line, const PassStep* at, int count, const float* values, const LayoutEntry& entry) {
    switch (entry.decimals) {
        case 1:
            return fill_same_fields_of<1>(line, at, count, values, entry.width);
        case 2:
            return fill_same_fields_of<2>(line, at, count, values, entry.width);
        case 3:
            return fill_same_fields_of<3>(line, at, count, values, entry.width);
        case 4:
            return fill_same_fields_of<4>(line, at, count, values, entry.width);
        case 5:
            return fill_same_fields_of<5>(line, at, count, values, entry.width);
        default:
            return fill_same_fields_of<6>(line, at, count, values, entry.width);
    }
}

// Reads the items one data entry at a time; an array item gives one element per entry.
// It stands on an element to give, or past the items: runs that are used up or empty are
// passed over as soon as it reaches them.
struct ItemCursor {
    std::span<const OutItem> items;
    std::size_t index = 0;
    int element = 0;

    explicit ItemCursor(std::span<const OutItem> all) : items(all) { pass_used_runs(); }

    bool has_next() const { return index < items.size(); }
    // Call only after has_next() was true.
    const OutItem& current() const { return items[index]; }
    void advance() {
        if (items[index].kind == OutItem::Kind::reals) {
            if (++element < items[index].count) return;
            element = 0;
        }
        ++index;
        pass_used_runs();
    }
    // As many calls of advance() on a run of reals: n from 1 to the elements it has left.
    void advance_elements(int n) {
        element += n - 1;
        advance();
    }

private:
    void pass_used_runs() {
        while (index < items.size() && items[index].kind == OutItem::Kind::reals && element >= items[index].count) {
            ++index;
            element = 0;
        }
    }
};

[[noreturn]] void fail_mismatch(const LayoutEntry& entry, const OutItem& item) {
    static constexpr std::string_view entry_names[] = {"an I", "an F", "an A"};
    static constexpr std::string_view item_names[] = {"an integer", "a real", "a real", "a text"};
    core::fail("fixed-field output: " + std::string(item_names[int(item.kind)]) + " item under " +
               std::string(entry_names[int(entry.kind)]) + " field (the layout does not fit its items)");
}

[[noreturn]] void fail_no_repeated_field() {
    core::fail("fixed-field output: the layout repeats no field for the items left");
}

[[gnu::always_inline]] inline void render_item(char* field, const LayoutEntry& entry, const OutItem& item,
                                               int element) {
    using Kind = LayoutEntry::Kind;
    switch (entry.kind) {
        case Kind::integer:
            if (item.kind != OutItem::Kind::integer) fail_mismatch(entry, item);
            format_integer(field, item.integer, entry.width);
            return;
        case Kind::fixed:
            if (item.kind == OutItem::Kind::real) {
                format_fixed(field, item.real, entry.width, entry.decimals);
            } else if (item.kind == OutItem::Kind::reals) {
                format_fixed(field, item.reals[element], entry.width, entry.decimals);
            } else {
                fail_mismatch(entry, item);
            }
            return;
        case Kind::text: {
            if (item.kind != OutItem::Kind::text) fail_mismatch(entry, item);
            const int length = int(item.text.size());
            if (entry.width >= length) {
                right_justify(field, entry.width, item.text);
            } else {
                std::memcpy(field, item.text.data(), std::size_t(entry.width));
            }
            return;
        }
        default:
            return;
    }
}

// Runs the layout over the items and hands each finished line (without its line end) to
// emit, as the fixed-field rules say: every call starts a new line, running out of items
// at a data entry ends the call, and running out of layout with items left ends the line
// and goes on from the reversion point. The plain way: the groups walked entry by entry.
template <typename Emit>
void execute_walked(const Layout& layout, std::span<const OutItem> items, std::string& line, Emit emit) {
    using Kind = LayoutEntry::Kind;
    ItemCursor cursor(items);
    LayoutWalker walker{layout};
    line.clear();
    std::size_t position = 0;   // column p - 1
    std::size_t rightmost = 0;  // column r
    bool took_item_this_pass = false;
    bool restarted = false;

    // The line's bytes past those written are blanks, and it is blanked again after each
    // line, so that a field is placed without filling it first.
    auto place = [&](std::size_t width) -> char* {
        if (line.size() < position + width) line.resize(std::max(position + width, 2 * line.size()), ' ');
        char* field = line.data() + position;
        position += width;
        rightmost = position;
        return field;
    };
    auto end_line = [&] {
        emit(std::string_view(line.data(), rightmost));
        std::fill_n(line.begin(), rightmost, ' ');
        position = 0;
        rightmost = 0;
    };

    for (;;) {
        const LayoutEntry* next = walker.next();
        if (next == nullptr) {
            if (!cursor.has_next()) break;
            // A pass from the reversion point that took nothing would never end.
            if (restarted && !took_item_this_pass) fail_no_repeated_field();
            end_line();
            walker.revert();
            restarted = true;
            took_item_this_pass = false;
            continue;
        }
        const LayoutEntry& entry = *next;
        switch (entry.kind) {
            case Kind::literal: {
                char* field = place(entry.literal.size());
                std::memcpy(field, entry.literal.data(), entry.literal.size());
                break;
            }
            case Kind::skip:
                position += std::size_t(entry.width);
                break;
            case Kind::group_open:
            case Kind::group_close:
                break;
            case Kind::integer:
            case Kind::fixed:
            case Kind::text: {
                if (!cursor.has_next()) {
                    end_line();
                    return;
                }
                render_item(place(std::size_t(entry.width)), entry, cursor.current(), cursor.element);
                cursor.advance();
                took_item_this_pass = true;
                break;
            }
        }
    }
    end_line();
}

// The same lines as execute_walked, from the layout's unrolled passes: each pass is a
// line, its fields at columns known beforehand. line holds line_extent blanks and is
// left so.
template <typename Emit>
void execute_unrolled(const Layout& layout, std::span<const OutItem> items, char* line, Emit emit) {
    using Kind = LayoutEntry::Kind;
    ItemCursor cursor(items);
    const LayoutPass* pass = &layout.first_pass;
    bool took_item_this_pass = false;
    bool restarted = false;
    std::size_t rightmost = 0;  // column r
    auto end_line = [&] {
        emit(std::string_view(line, rightmost));
        std::memset(line, ' ', rightmost);
        rightmost = 0;
    };
    for (;;) {
        for (int k = 0; k < pass->count; ++k) {
            const PassStep step = pass->steps[std::size_t(k)];
            const LayoutEntry& entry = layout.entries[step.entry];
            char* field = line + step.column;
            if (entry.kind == Kind::literal) {
                std::memcpy(field, entry.literal.data(), entry.literal.size());
                rightmost = step.column + entry.literal.size();
                continue;
            }
            if (!cursor.has_next()) {
                end_line();
                return;
            }
            const OutItem& item = cursor.current();
            took_item_this_pass = true;
            if (entry.kind == Kind::fixed && item.kind == OutItem::Kind::reals) {
                // A run of reals (a matrix row) goes on into the F fields that follow in
                // the pass, without the item's kind asked again for every element.
                const float* values = item.reals + cursor.element;
                const int left = item.count - cursor.element;
                const PassStep* at = &pass->steps[std::size_t(k)];
                const LayoutEntry* field_entry = &entry;
                int taken = 0;
                for (;;) {
                    // The steps of this same entry that follow, as many as there are reals
                    // for, written with the entry's decimals fixed.
                    if (const int same = same_entry_steps(at, std::min(left - taken, pass->count - k));
                        same > 1 && fills_quickly(*field_entry)) {
                        fill_same_fields(line, at, same, values + taken, *field_entry);
                        taken += same;
                        k += same - 1;
                        at += same - 1;
                        rightmost = at->column + std::size_t(field_entry->width);
                        if (taken == left || k + 1 == pass->count) break;
                        const LayoutEntry* next = &layout.entries[at[1].entry];
                        if (next->kind != Kind::fixed) break;
                        ++k;
                        ++at;
                        field_entry = next;
                        continue;
                    }
                    char* const column = line + at->column;
                    if (!quick_fixed(column, values[taken], field_entry->width, field_entry->decimals)) {
                        format_fixed_plain(column, values[taken], field_entry->width, field_entry->decimals);
                    }
                    rightmost = at->column + std::size_t(field_entry->width);
                    if (++taken == left || k + 1 == pass->count) break;
                    const LayoutEntry* next = &layout.entries[at[1].entry];
                    if (next->kind != Kind::fixed) break;
                    ++k;
                    ++at;
                    field_entry = next;
                }
                cursor.advance_elements(taken);
                continue;
            }
            render_item(field, entry, item, cursor.element);
            cursor.advance();
            rightmost = step.column + std::size_t(entry.width);
        }
        if (!cursor.has_next()) break;
        // A pass from the reversion point that took nothing would never end.
        if (restarted && !took_item_this_pass) fail_no_repeated_field();
        end_line();
        pass = &layout.later_pass;
        restarted = true;
        took_item_this_pass = false;
    }
    end_line();
}

// Runs the layout over the items the quickest way it can be run.
template <typename Emit>
void execute(const Layout& layout, std::span<const OutItem> items, Emit emit) {
    if (layout.first_pass.count < 0) {
        std::string line;
        execute_walked(layout, items, line, emit);
        return;
    }
    // The records of the file formats are short lines: their blanks on the stack.
    constexpr std::size_t usual_line = 256;
    std::array<char, usual_line> usual;
    std::string unusual;
    char* line = usual.data();
    if (std::size_t(layout.line_extent) > usual_line) {
        unusual.assign(std::size_t(layout.line_extent), ' ');
        line = unusual.data();
    } else {
        std::memset(line, ' ', std::size_t(layout.line_extent));
    }
    execute_unrolled(layout, items, line, emit);
}

}  // namespace

void right_justify(char* field, int width, std::string_view text) {
    const int blanks = width - int(text.size());
    fill_blanks(field, blanks);
    std::memcpy(field + blanks, text.data(), text.size());
}

void format_integer(char* field, std::int32_t value, int width) {
    std::array<char, 16> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    const std::string_view digits(text.data(), std::size_t(result.ptr - text.data()));
    if (digits.size() > std::size_t(width)) {
        fill_asterisks(field, width);
    } else {
        right_justify(field, width, digits);
    }
}

void format_fixed(char* field, float value, int width, int decimals) {
    if (quick_fixed(field, value, width, decimals)) return;
    format_fixed_plain(field, value, width, decimals);
}

void format_fixed_plain(char* field, float value, int width, int decimals) {
    if (std::isnan(value)) {
        left_cut(field, width, " NaN");
        return;
    }
    if (std::isinf(value)) {
        left_cut(field, width, value < 0 ? " -Infinity" : " Infinity");
        return;
    }
    // The text needs at least the point and the decimals.
    if (decimals + 1 > width) {
        fill_asterisks(field, width);
        return;
    }
    const bool negative = std::signbit(value);
    const float magnitude = std::fabs(value);
    if (std::uint64_t scaled = 0; scale_exactly(magnitude, decimals, scaled)) {
        lay_out_scaled(field, width, negative, scaled, decimals);
        return;
    }
    lay_out_converted(field, magnitude, width, negative, decimals);
}

namespace {

// The field by the general conversion, for the values scale_exactly cannot take; apart,
// so that the common values do not pay for its buffers.
[[gnu::noinline]] void lay_out_converted(char* field, float magnitude, int width, bool negative, int decimals) {
    // The largest float has 39 integer digits; layouts hardly ever ask for many decimals.
    constexpr std::size_t room_for_integer = 48;
    std::array<char, room_for_integer + 80> usual{};
    std::string unusual;
    char* first = usual.data();
    std::size_t room = usual.size();
    if (room_for_integer + std::size_t(decimals) > room) {
        unusual.resize(room_for_integer + std::size_t(decimals));
        first = unusual.data();
        room = unusual.size();
    }
    const auto result = std::to_chars(first, first + room, magnitude, std::chars_format::fixed, decimals);
    lay_out_fixed(field, width, negative, std::string_view(first, std::size_t(result.ptr - first)), decimals);
}

}  // namespace

void write_fixed(io::TextSink& sink, const Layout& layout, std::span<const OutItem> items) {
    execute(layout, items, [&](std::string_view characters) { io::put_line(sink, characters); });
}

std::string render_fixed(const Layout& layout, std::span<const OutItem> items) {
    std::string lines;
    execute(layout, items, [&](std::string_view characters) {
        lines.append(characters);
        lines.append("\r\n");
    });
    return lines;
}

std::string render_fixed_walked(const Layout& layout, std::span<const OutItem> items) {
    std::string lines;
    std::string line;
    execute_walked(layout, items, line, [&](std::string_view characters) {
        lines.append(characters);
        lines.append("\r\n");
    });
    return lines;
}

}  // namespace stationspec::format
