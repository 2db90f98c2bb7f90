#pragma once
// The part of the check of skipped rows that every kernel shares: given the masks of the
// byte classes of a 64-byte block (bit k for the block's byte k), what the number grammar
// forbids, where values and nulls are, and where the check stops. Each kernel's source
// includes it with its own instruction set, so all of it has internal linkage and uses
// the compiler's builtins only: no inline function shared between the sources could then
// be taken from a kernel built for another processor.
#include <cstdint>

#include "text/row_check.h"

namespace stationspec::text {
namespace {

using Mask = std::uint64_t;

struct BlockClasses {
    Mask digit = 0;
    Mask point = 0;
    Mask exponent = 0;  // E, D or Q, either case
    Mask sign = 0;
    Mask comma = 0;
    Mask line_feed = 0;
    Mask carriage_return = 0;
    Mask star = 0;
    Mask other = 0;  // no byte the check decides: a slash, any other text
};

constexpr Mask last_bit = Mask(1) << 63;

inline int bit_count(Mask m) { return __builtin_popcountll(m); }
inline int lowest_bit(Mask m) { return __builtin_ctzll(m); }
inline int highest_bit(Mask m) { return 63 - __builtin_clzll(m); }
inline Mask below(int position) { return position >= 64 ? ~Mask(0) : (Mask(1) << position) - 1; }

// For starts within span: the bit of every byte whose latest start-or-gap before it is a
// start, where a gap is a byte outside span (the carries of span + starts); carry comes in
// from the block before and goes out to the next.
inline Mask after_a_start(Mask span, Mask starts, Mask& carry) {
    Mask sum = 0;
    Mask total = 0;
    const bool first_carry = __builtin_add_overflow(span, starts, &sum);
    const bool second_carry = __builtin_add_overflow(sum, carry, &total);
    carry = Mask(first_carry || second_carry);
    return total ^ span ^ starts;
}

// What goes over from one block into the next: the class of its last byte, and whether a
// point, an exponent or a comma (among values and commas) came last.
struct Carry {
    Mask token = 0;
    Mask digit = 0;
    Mask point_after_digit = 0;
    Mask exponent = 0;
    Mask carriage_return = 0;
    Mask in_point = 0;
    Mask in_exponent = 0;
    Mask after_comma = 0;
};

inline bool separator_byte(unsigned char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }
inline bool digit_byte(unsigned char c) { return unsigned(c) - unsigned('0') < 10u; }

// The count r of the r* before star, whose digits start the value; 0 when r is no plain
// integer from 1 to the largest 32-bit integer, or more text comes before it.
inline long long repeat_before(const unsigned char* first, const unsigned char* star, const unsigned char*& start) {
    const unsigned char* digits = star;
    while (digits > first && digit_byte(digits[-1])) --digits;
    start = digits;
    if (digits > first && !separator_byte(digits[-1])) return 0;
    while (digits < star && *digits == '0') ++digits;
    if (star - digits > 10) return 0;
    long long value = 0;
    for (; digits < star; ++digits) value = value * 10 + (*digits - '0');
    return value <= 2147483647 ? value : 0;
}

// One block, classed.
struct Block {
    Mask token = 0;   // bytes of values (digits, points, signs, exponent letters)
    Mask starts = 0;  // first bytes of values
    Mask nulls = 0;   // commas that stand for a null
    Mask bad = 0;      // bytes the grammar forbids where they are, or the check cannot decide
    Mask grammar = 0;  // of those, the ones the grammar forbids
};

[[gnu::always_inline]] inline Block examine(const BlockClasses& c, const Carry& carry, Carry& next) {
    Block b;
    b.token = c.digit | c.point | c.exponent | c.sign;
    const Mask token_before = b.token << 1 | carry.token;
    const Mask digit_before = c.digit << 1 | carry.digit;
    const Mask exponent_before = c.exponent << 1 | carry.exponent;
    const Mask point_after_digit = c.point & digit_before;
    // A value's mantissa has a digit before its exponent letter and before its end.
    const Mask mantissa_before = digit_before | (point_after_digit << 1 | carry.point_after_digit);
    const Mask carriage_return_before = c.carriage_return << 1 | carry.carriage_return;
    next.token = b.token >> 63;
    next.digit = c.digit >> 63;
    next.point_after_digit = point_after_digit >> 63;
    next.exponent = c.exponent >> 63;
    next.carriage_return = c.carriage_return >> 63;

    Mask bad = 0;
    bad |= c.sign & token_before & ~exponent_before;                                   // a sign inside a value
    bad |= c.point & after_a_start(b.token, c.point, next.in_point);                   // a second point
    bad |= (c.point | c.exponent) & after_a_start(b.token, c.exponent, next.in_exponent);  // ... in the exponent
    bad |= (c.exponent | (~b.token & token_before)) & ~mantissa_before;  // no digit before the exponent or the end
    bad |= c.star & ~digit_before;                                       // a repeat without its count
    bad |= carriage_return_before & ~c.line_feed;                        // a CR inside a line
    b.grammar = bad;
    b.bad = bad | c.other;

    b.starts = b.token & ~token_before;
    // A comma is a null when a comma, or the run's start, came last before it.
    b.nulls = c.comma & after_a_start(~b.starts, c.comma, next.after_comma);
    return b;
}

// Where the exact skip goes on when a block cannot be decided: at the start of a value cut
// by the blocks' end, at a CR whose LF is in the next block, or at the next block.
struct ResumePoint {
    const unsigned char* value_start = nullptr;
    long long values_before = 0;
};

// The run's last value in this block: where the run ends (after the value, or after its
// null), or where the value starts when the block cannot tell its end; none when the
// block cannot tell where the last value is.
struct RunEnd {
    int at = -1;
    bool finished = false;
};

inline RunEnd end_of_run(const Block& b, const BlockClasses& c, const unsigned char* block, long long wanted) {
    Mask events = b.starts | b.nulls;
    if (bit_count(events) < wanted) return {};
    for (long long k = 1; k < wanted; ++k) events &= events - 1;
    const int at = lowest_bit(events);
    // A repeat before the last value gives a count the starts do not tell; the stars after
    // it are the next row's, on a line of its own.
    if (((b.bad | c.star) & below(at + 1)) != 0) return {};
    if ((b.nulls >> at & 1) != 0) return {at + 1, true};
    const RunEnd undecided{at, false};
    const Mask after = ~b.token & ~below(at);
    if (after == 0) return undecided;
    const int end = lowest_bit(after);
    // A count's digits before a star are no value of their own.
    if ((c.star >> end & 1) != 0) return undecided;
    // What follows the value ends it: a blank, a comma, a slash, or a line end.
    const Mask at_end = (block[end] == '/' ? b.grammar : b.bad) >> end & 1;
    const Mask bad = (b.bad & below(end)) | at_end;
    if ((c.carriage_return >> end & 1) != 0 && (end == 63 || (c.line_feed >> (end + 1) & 1) == 0)) return undecided;
    return bad == 0 ? RunEnd{end, true} : undecided;
}

template <typename Classify>
RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    Classify classify) {
    RowCheck result;
    Carry carry;
    carry.after_comma = after_value ? 0 : 1;
    ResumePoint resume;
    long long values = 0;
    long lines = 0;
    bool every_value = true;
    const unsigned char* p = first;
    for (; last - p > row_check_block; p += row_check_block) {
        const BlockClasses c = classify(p);
        Carry next = carry;
        Block b = examine(c, carry, next);
        long long given = bit_count(b.starts) + bit_count(b.nulls);
        const unsigned char* repeat_start = nullptr;
        long long repeats = 0;
        int last_star = -1;
        bool repeated_nulls = false;
        // Each r*v gives r values for its two starts, each r* r nulls for its one.
        for (Mask stars = c.star; __builtin_expect(stars != 0, 0) && b.bad == 0; stars &= stars - 1) {
            last_star = lowest_bit(stars);
            repeats = repeat_before(first, p + last_star, repeat_start);
            if (repeats == 0 || last_star == 63) {
                b.bad |= Mask(1) << last_star;
                break;
            }
            const bool value_follows = (b.token >> (last_star + 1) & 1) != 0;
            given += repeats - 1 - (value_follows ? 1 : 0);
            if (!value_follows) repeated_nulls = true;
        }
        if (__builtin_expect(b.bad != 0 || values + given >= wanted, 0)) {
            const RunEnd run_end = end_of_run(b, c, p, wanted - values);
            if (run_end.at < 0) break;
            result.resume = p + run_end.at;
            result.values = run_end.finished ? wanted : wanted - 1;
            result.lines = lines + bit_count(c.line_feed & below(run_end.at));
            result.every_value = every_value && (b.nulls & below(run_end.at)) == 0;
            result.after_value = true;
            result.finished = run_end.finished;
            result.undecided_until = run_end.finished ? result.resume : p + row_check_block;
            return result;
        }
        values += given;
        lines += bit_count(c.line_feed);
        if (b.nulls != 0 || repeated_nulls) every_value = false;
        if ((b.token & last_bit) != 0 && b.starts != 0) {
            const int start = highest_bit(b.starts);
            if (last_star >= 0 && last_star + 1 == start) {
                resume = {repeat_start, values - repeats};
            } else {
                resume = {p + start, values - 1};
            }
        }
        carry = next;
    }
    result.undecided_until = p + row_check_block;
    result.lines = lines;
    result.every_value = every_value;
    if (carry.token != 0) {
        // A value is cut by the block's end: after it a comma only separates.
        result.resume = resume.value_start;
        result.values = resume.values_before;
        result.after_value = true;
    } else {
        result.resume = carry.carriage_return != 0 ? p - 1 : p;
        result.values = values;
        result.after_value = carry.after_comma == 0;
    }
    return result;
}

}  // namespace
}  // namespace stationspec::text
