#pragma once
// The part of the check of skipped rows that every kernel shares: given the masks of the
// byte classes of a 64-byte block (bit k for the block's byte k), what the number grammar
// forbids, where values and nulls are, and where the check stops. Each kernel's source
// includes it with its own instruction set, so all of it has internal linkage and uses
// the compiler's builtins only: no inline function shared between the sources could then
// be taken from a kernel built for another processor.
#include <cstddef>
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
    // At least CR, star and other (a kernel may count more bytes rare): where it is 0, the
    // kernels may leave those three 0.
    Mask rare = 0;
};

constexpr Mask last_bit = Mask(1) << 63;

inline int bit_count(Mask m) { return __builtin_popcountll(m); }
inline int lowest_bit(Mask m) { return __builtin_ctzll(m); }
inline int highest_bit(Mask m) { return 63 - __builtin_clzll(m); }
inline Mask below(int position) { return position >= 64 ? ~Mask(0) : (Mask(1) << position) - 1; }

// The k-th (from 1) set bit of m, which has at least k.
inline int nth_bit(Mask m, long long k) {
    for (; k > 1; --k) m &= m - 1;
    return lowest_bit(m);
}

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

// span + starts + carry, the carry out left in carry (0 or 1 in and out).
inline Mask carried_sum(Mask span, Mask starts, Mask& carry) {
#if defined(__x86_64__)
    // One add with carry.
    unsigned long long total = 0;
    carry = __builtin_ia32_addcarryx_u64(static_cast<unsigned char>(carry), span, starts, &total);
    return total;
#else
    Mask sum = 0;
    Mask total = 0;
    const bool first_carry = __builtin_add_overflow(span, starts, &sum);
    const bool second_carry = __builtin_add_overflow(sum, carry, &total);
    carry = Mask(first_carry || second_carry);
    return total;
#endif
}

// What goes over from one block into the next: the class of its last byte, and whether a
// point or an exponent came last.
struct Carry {
    Mask token = 0;
    Mask digit = 0;
    Mask point_after_digit = 0;
    Mask exponent = 0;
    Mask carriage_return = 0;
    Mask in_point = 0;
    Mask in_exponent = 0;
};

inline bool separator_byte(unsigned char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }
inline bool digit_byte(unsigned char c) { return unsigned(c) - unsigned('0') < 10u; }
// The bytes of values and the exponent letters among those the quick look classes.
inline bool quick_exponent_byte(unsigned char c) { return (c | 0x20) == 'd' || (c | 0x20) == 'e'; }
inline bool quick_token_byte(unsigned char c) {
    return digit_byte(c) || c == '.' || c == '+' || c == '-' || quick_exponent_byte(c);
}

// The count of the digits in [digits, star): 0 when it is not from 1 to the largest
// 32-bit integer.
inline long long repeat_count(const unsigned char* digits, const unsigned char* star) {
    while (digits < star && *digits == '0') ++digits;
    if (star - digits > 10) return 0;
    long long value = 0;
    for (; digits < star; ++digits) value = value * 10 + (*digits - '0');
    return value <= 2147483647 ? value : 0;
}

// The count r of the r* before star, whose digits start the value; 0 when r is no plain
// integer from 1 to the largest 32-bit integer, or more text comes before it.
inline long long repeat_before(const unsigned char* first, const unsigned char* star, const unsigned char*& start) {
    const unsigned char* digits = star;
    while (digits > first && digit_byte(digits[-1])) --digits;
    start = digits;
    if (digits > first && !separator_byte(digits[-1])) return 0;
    return repeat_count(digits, star);
}

// One block, classed.
struct Block {
    Mask token = 0;   // bytes of values (digits, points, signs, exponent letters)
    Mask starts = 0;  // first bytes of values
    Mask bad = 0;      // bytes the grammar forbids where they are, or the check cannot decide
    Mask grammar = 0;  // of those, the ones the grammar forbids
};

// A block as the kernels' quick look gives it, where they have one: clean when every byte
// is one of those of plain rows (digits, points, signs, the exponent letters D and E,
// blanks, commas, line feeds, stars) and no pair of bytes is one the grammar forbids or
// the full look must decide (see the kernels' tables). Only a clean block's masks are
// taken.
struct QuickBlock {
    Mask token = 0;
    Mask point = 0;
    Mask line_feed = 0;
    Mask exponent = 0;
    Mask star = 0;
    bool clean = false;
    bool stars = false;
};

// What the quick look carries from one block into the next: whether a value is cut by the
// blocks' end, and whether it has a point or an exponent letter before the end.
struct QuickCarry {
    Mask token = 0;
    Mask in_point = 0;
    Mask in_exponent = 0;
};

// Whether the values of a clean block have no second point, and nothing but a sign and
// digits after an exponent letter; next is the carry after the block.
[[gnu::always_inline]] inline bool quick_values_hold(const QuickBlock& q, const QuickCarry& carry, QuickCarry& next) {
    next.token = q.token >> 63;
    next.in_point = carry.in_point;
    next.in_exponent = carry.in_exponent;
    // As examine's, with starts inside span: a start's bit, and every bit of span after it
    // to the first gap, is set in span + starts exactly when its latest start-or-gap
    // before it is a start.
    Mask bad = q.point & carried_sum(q.token, q.point, next.in_point);
    if ((q.exponent | carry.in_exponent) != 0) {
        const Mask after_exponent = carried_sum(q.token, q.exponent, next.in_exponent);
        bad |= (q.exponent & after_exponent) | (q.point & ~after_exponent);
    }
    return bad == 0;
}

// A row's values in a clean block from its byte from on, where it wants need more: false
// where the loop of quick_run must decide them (a repeat cut by the block's edge or not a
// plain count before a value, a row's value ending at a star). Otherwise end is where the
// row's read ends, 64 when the row goes on after the block (given then has its values), or
// -1 when its last value goes on into the next block.
[[gnu::always_inline]] inline bool quick_row_part(const QuickBlock& q, Mask starts, const unsigned char* p,
                                                  const unsigned char* first, int from, long long need,
                                                  long long& given, int& end) {
    const Mask events = starts & ~below(from);
    long long extra = 0;      // the values the repeats before the row's end give beyond their starts
    int ending_repeat = -1;   // the star of a repeat that gives the row's last value
    bool ending_exactly = false;  // ... and no more values than the row wants
    for (Mask stars = q.star & ~below(from); stars != 0; stars &= stars - 1) {
        const int star = lowest_bit(stars);
        if (bit_count(events & below(star)) + extra > need) break;
        // The count: the value that ends at the star, plain digits after a separator, as
        // repeat_before takes it.
        const Mask count_starts = starts & below(star);
        if (count_starts == 0 || star == 63) return false;
        const int count_at = highest_bit(count_starts);
        if (count_at < from || ((q.point | q.exponent) & ~below(count_at) & below(star)) != 0 ||
            !digit_byte(p[count_at]) || (p + count_at > first && p[count_at - 1] == '*')) {
            return false;
        }
        const long long repeats = repeat_count(p + count_at, p + star);
        if (repeats == 0) return false;
        const long long before = bit_count(events & below(count_at)) + extra;
        if (before >= need) break;
        if ((q.token >> (star + 1) & 1) == 0) return false;  // a repeat of nulls
        if (before + repeats >= need) {
            ending_repeat = star;
            ending_exactly = before + repeats == need;
            break;
        }
        extra += repeats - 2;
    }
    if (ending_repeat >= 0) {
        const Mask after = ~q.token & ~below(ending_repeat + 1);
        if (after == 0) {
            // The repeated value goes on into the next block: as a row's last value, where
            // the repeat gives just the values the row wants (the check's resume then goes
            // back to its count).
            if (!ending_exactly) return false;
            end = -1;
            return true;
        }
        end = lowest_bit(after);
    } else {
        const long long row_given = bit_count(events) + extra;
        if (row_given < need) {
            given = row_given;
            end = 64;
            return true;
        }
        const Mask after = ~q.token & ~below(nth_bit(events, need - extra));
        if (after == 0) {
            end = -1;
            return true;
        }
        end = lowest_bit(after);
    }
    return (q.star >> end & 1) == 0;  // else the value's digits are a repeat's count
}

[[gnu::always_inline]] inline Block examine(const BlockClasses& c, const Carry& carry, Carry& next) {
    Block b;
    b.token = c.digit | c.point | c.exponent | c.sign;
    const Mask token_before = b.token << 1 | carry.token;
    const Mask digit_before = c.digit << 1 | carry.digit;
    const Mask point_after_digit = c.point & digit_before;
    // A value's mantissa has a digit before its exponent letter and before its end.
    const Mask mantissa_before = digit_before | (point_after_digit << 1 | carry.point_after_digit);
    const Mask carriage_return_before = c.carriage_return << 1 | carry.carriage_return;
    next.token = b.token >> 63;
    next.digit = c.digit >> 63;
    next.point_after_digit = point_after_digit >> 63;
    next.exponent = c.exponent >> 63;
    next.carriage_return = c.carriage_return >> 63;

    Mask bad = c.point & after_a_start(b.token, c.point, next.in_point);  // a second point
    bad |= ~b.token & token_before & ~mantissa_before;                    // no digit before the end
    if ((c.sign | c.exponent | carry.in_exponent) != 0) {
        const Mask exponent_before = c.exponent << 1 | carry.exponent;
        bad |= c.sign & token_before & ~exponent_before;                                       // a sign inside a value
        bad |= (c.point | c.exponent) & after_a_start(b.token, c.exponent, next.in_exponent);  // ... in the exponent
        bad |= c.exponent & ~mantissa_before;  // no digit before the exponent
    }
    if (__builtin_expect((c.rare | carry.carriage_return) != 0, 0)) {
        bad |= c.star & ~digit_before;                 // a repeat without its count
        bad |= carriage_return_before & ~c.line_feed;  // a CR inside a line
    }
    b.grammar = bad;
    b.bad = bad | c.other;
    b.starts = b.token & ~token_before;
    return b;
}

// Where the exact skip goes on when a block cannot be decided: at the start of a value cut
// by the blocks' end, at a CR whose LF is in the next block, or at the next block.
struct ResumePoint {
    const unsigned char* value_start = nullptr;
    long long values_before = 0;
};


// Whether the value that ends before the byte at end is ended as the grammar wants it: by a
// blank, a comma, a slash or a line end (a CR only just before its LF, both in the block).
inline bool value_ends_at(const Block& b, const BlockClasses& c, const unsigned char* block, int end) {
    if ((c.star >> end & 1) != 0) return false;  // the value's digits are a repeat's count
    if (((block[end] == '/' ? b.grammar : b.bad) >> end & 1) != 0) return false;
    return (c.carriage_return >> end & 1) == 0 || (end < 63 && (c.line_feed >> (end + 1) & 1) != 0);
}

// Where the check of rows stands between blocks.
struct RowState {
    long long wanted = 0;  // values the current row wants
    long long values = 0;  // of them, those given
    long lines = 0;        // line feeds since the row's start
    int rows = 0;          // rows taken to their end
    bool every_value = true;
    // After a row's last value, the rest of its line is passed over, unchecked.
    bool passing_over = false;
    // The row's last value started in the block before and goes on in this one.
    bool last_value_open = false;
    // Set when a comma, or the row's start, came last among values and commas: a comma is
    // then a null.
    Mask after_comma = 0;
    // Where the quick look last left after_comma to the bytes after it: a comma among them
    // comes later.
    const unsigned char* comma_from = nullptr;
};

// The blocks from at on that the quick look finds clean, taken exactly as the full look
// would take them; at is left at the first block it does not take (or the end of the
// blocks). The common block (inside a row, no star, the row going on after it) is taken
// from its masks alone; the others by the loop of check_rows for the full look, none of
// their bytes being bad and none of their commas a null. True when the rows are found.
template <typename Look>
[[gnu::noinline]] bool quick_run(Look& look, const unsigned char*& at, const unsigned char* last,
                                 const unsigned char* first, long long per_row, int more_rows, RowEnd* ends,
                                 RowState& state, QuickCarry& carry) {
    // All of it in locals, none written through the references before the end.
    Look looking = look;
    const unsigned char* p = at;
    QuickCarry carried = carry;
    long long wanted = state.wanted;
    long long values = state.values;
    long lines = state.lines;
    int rows = state.rows;
    bool every_value = state.every_value;
    bool over = state.passing_over;
    bool open = state.last_value_open;
    Mask after_comma = state.after_comma;
    const unsigned char* comma_from = state.comma_from;
    // Neither passing over nor in a row's last value.
    bool in_row = !over && !open;
    bool found = false;

    // The blocks are taken while p is before stop (while more than a block is left).
    const unsigned char* const stop = last - p > row_check_block ? last - row_check_block : p;
    for (; p < stop; p += row_check_block) {
        // The common blocks, all that their loop keeps in registers.
        QuickBlock q;
        QuickCarry next;
        Mask starts = 0;
        if (in_row) {
            long long left = wanted - values;
            long line_feeds = lines;
            for (;;) {
                const QuickBlock b = looking.look(p);
                QuickCarry after;
                if (!b.clean || !quick_values_hold(b, carried, after)) {
                    values = wanted - left;
                    lines = line_feeds;
                    goto full_look;
                }
                const Mask block_starts = b.token & ~(b.token << 1 | carried.token);
                const long long given = bit_count(block_starts);
                if (b.stars || given >= left) {
                    // Taken field by field: a copy of the whole would keep b in memory.
                    q.token = b.token;
                    q.point = b.point;
                    q.line_feed = b.line_feed;
                    q.exponent = b.exponent;
                    q.clean = true;
                    q.stars = b.stars;
                    next.token = after.token;
                    next.in_point = after.in_point;
                    next.in_exponent = after.in_exponent;
                    starts = block_starts;
                    break;
                }
                left -= given;
                line_feeds += bit_count(b.line_feed);
                carried = after;
                p += row_check_block;
                if (p >= stop) {
                    values = wanted - left;
                    lines = line_feeds;
                    goto blocks_end;
                }
            }
            values = wanted - left;
            lines = line_feeds;
        } else {
            q = looking.look(p);
            if (!q.clean || !quick_values_hold(q, carried, next)) goto full_look;
            starts = q.token & ~(q.token << 1 | carried.token);
        }
        if (q.stars) q.star = Look::star_mask(p);

        // The usual block that is not a common one: a row's end with the next row's start
        // after it, a repeat in a row, the end of a row's last value or line. Taken here when
        // it holds at most one row's end and no repeat before it, all in locals; 0 leaves it,
        // as it was, to the loop below.
        const int quick = [&] {
            int row = rows;
            int pass_from = 0;  // where the passing over of the ended row's line starts
            if (!over) {
                int end = 0;
                if (open) {
                    const Mask after = ~q.token;
                    if (after == 0) return 0;
                    end = lowest_bit(after);
                    if ((q.star >> end & 1) != 0) return 0;  // the value's digits are a repeat's count
                } else {
                    long long given = 0;
                    if (!quick_row_part(q, starts, p, first, 0, wanted - values, given, end)) return 0;
                    if (end == 64) {
                        values += given;
                        lines += bit_count(q.line_feed);
                        return 1;
                    }
                    if (end < 0) {
                        // The row's last value goes on into the next block.
                        values = wanted;
                        lines += bit_count(q.line_feed);
                        open = true;
                        return 1;
                    }
                }
                ends[row] = {p + end, nullptr, lines + bit_count(q.line_feed & below(end)), every_value};
                ++row;
                pass_from = end;
            }
            const Mask line_feeds = q.line_feed & ~below(pass_from);
            if (line_feeds == 0) {
                rows = row;
                open = false;
                over = true;
                return rows > more_rows ? 2 : 1;
            }
            const int line_end = lowest_bit(line_feeds);
            ends[row - 1].next_line = p + line_end + 1;
            if (row > more_rows) {
                rows = row;
                over = true;
                return 2;
            }
            // The next row, from the line after.
            const int start = line_end + 1;
            const Mask part = ~below(start);
            long long given = 0;
            int end = 0;
            // A second row's end in the block is left to the loop.
            if (!quick_row_part(q, starts, p, first, start, per_row, given, end) || end != 64) return 0;
            rows = row;
            open = false;
            over = false;
            wanted = per_row;
            values = given;
            lines = bit_count(q.line_feed & part);
            every_value = true;
            after_comma = 1;
            comma_from = p + start;
            return 1;
        }();
        if (quick == 2) {
            found = true;
            break;
        }
        if (quick == 1) {
            in_row = !over && !open;
            carried = next;
            continue;
        }

        // What the block may not keep when the full look must take it.
        const long long kept_wanted = wanted;
        const long long kept_values = values;
        const long kept_lines = lines;
        const int kept_rows = rows;
        const bool kept_every_value = every_value;
        const bool kept_over = over;
        const bool kept_open = open;
        const Mask kept_after_comma = after_comma;
        const unsigned char* const kept_comma_from = comma_from;
        // 0 when the full look must take the block, 1 when it is taken, 2 when the rows are found.
        const int taken = [&] {
            int from = 0;
            for (;;) {
                int end = 0;
                if (over) {
                    const Mask line_feeds = q.line_feed & ~below(from);
                    if (line_feeds == 0) break;
                    const int line_end = lowest_bit(line_feeds);
                    ends[rows - 1].next_line = p + line_end + 1;
                    if (rows > more_rows) return 2;
                    over = false;
                    from = line_end + 1;
                    wanted = per_row;
                    values = 0;
                    lines = 0;
                    every_value = true;
                    after_comma = 1;
                    comma_from = p + from;
                    if (from == 64) break;
                }
                const Mask part = ~below(from);
                if (open) {
                    const Mask after = ~q.token;
                    if (after == 0) return 0;
                    end = lowest_bit(after);
                    if ((q.star >> end & 1) != 0) return 0;
                    open = false;
                } else {
                    long long given = 0;
                    if (!quick_row_part(q, starts, p, first, from, wanted - values, given, end)) return 0;
                    if (end == 64) {
                        values += given;
                        lines += bit_count(q.line_feed & part);
                        break;
                    }
                    if (end < 0) {
                        values = wanted;
                        lines += bit_count(q.line_feed & part);
                        open = true;
                        break;
                    }
                }
                ends[rows] = {p + end, nullptr, lines + bit_count(q.line_feed & part & below(end)), every_value};
                ++rows;
                over = true;
                from = end;
            }
            return over && rows > more_rows ? 2 : 1;
        }();
        if (taken == 2) {
            found = true;
            break;
        }
        if (taken == 0) {
            wanted = kept_wanted;
            values = kept_values;
            lines = kept_lines;
            rows = kept_rows;
            every_value = kept_every_value;
            over = kept_over;
            open = kept_open;
            after_comma = kept_after_comma;
            comma_from = kept_comma_from;
            break;
        }
        in_row = !over && !open;
        carried = next;
    }
blocks_end:
full_look:
    look = looking;
    at = p;
    carry = carried;
    state.wanted = wanted;
    state.values = values;
    state.lines = lines;
    state.rows = rows;
    state.every_value = every_value;
    state.passing_over = over;
    state.last_value_open = open;
    state.after_comma = after_comma;
    state.comma_from = comma_from;
    return found;
}

// The rows a record's check takes one after another: the run the check started in, then
// runs of per_row values, each starting on the line after the one where the run before ended.
//
// Kernel gives classify (a block's BlockClasses) and may give a quick look (a type Look with
// start and look, as row_check_x86.h has it): the blocks that look clean are then taken from
// their quick masks, each exactly as the full look would take it, and only the others are
// classed fully.
template <typename Kernel>
RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long first_wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends, Kernel kernel) {
    RowCheck result;
    Carry carry;
    ResumePoint resume;
    // Where the check stands, as RowState has it (in locals, the full look's registers).
    long long wanted = first_wanted;
    long long values = 0;
    long lines = 0;
    int rows = 0;
    bool every_value = true;
    bool passing_over = false;
    bool last_value_open = false;
    Mask after_comma = after_value ? 0 : 1;
    const unsigned char* comma_from = first;

    const auto rows_found = [&] {
        result.rows = rows;
        result.resume = ends[0].end;
        result.values = first_wanted;
        result.lines = ends[0].lines;
        result.every_value = ends[0].every_value;
        result.after_value = true;
        result.finished = true;
        result.undecided_until = result.resume;
        return result;
    };


    // Where the quick look took no more than a block (a CR in every line, say), which
    // costs more than it saves, the blocks after it are left to the full look, twice as
    // many each time up to a limit, until it takes more.
    int full_blocks = 0;
    int full_blocks_next = 1;
    const unsigned char* p = first;
    // Where no run was taken to its end: what the check found up to the block at p, which
    // it could not decide or which ends the bytes; value_cut when a value goes on from the
    // block before into it.
    const auto unfinished = [&](bool value_cut) {
        if (rows > 0) return rows_found();
        result.undecided_until = p + row_check_block;
        result.lines = lines;
        result.every_value = every_value;
        if (value_cut) {
            // After the cut value a comma only separates.
            result.resume = resume.value_start;
            result.values = resume.values_before;
            result.after_value = true;
        } else {
            result.resume = carry.carriage_return != 0 ? p - 1 : p;
            result.values = values;
            result.after_value = after_comma == 0;
        }
        return result;
    };
    for (; last - p > row_check_block; p += row_check_block) {
        if constexpr (requires { typename Kernel::Look; }) {
            // The quick run with the look for the line ends the bytes ahead have: where a CR
            // stands among them, the one that takes CRs before their LFs as blanks, so that
            // the look of plain LF files keeps its own loop. 0 when the look cannot start at p,
            // 2 when it finds the rows.
            const auto quick_run_from_here = [&](auto look) {
                if (!look.start(p, first, carry.point_after_digit)) return 0;
                const unsigned char* const quick_from = p;
                comma_from = p;
                QuickCarry quick_carry{carry.token, carry.in_point, carry.in_exponent};
                RowState row{wanted, values, lines, rows, every_value, passing_over, last_value_open, after_comma, comma_from};
                const bool found = quick_run(look, p, last, first, per_row, more_rows, ends, row, quick_carry);
                wanted = row.wanted;
                values = row.values;
                lines = row.lines;
                rows = row.rows;
                every_value = row.every_value;
                passing_over = row.passing_over;
                last_value_open = row.last_value_open;
                after_comma = row.after_comma;
                comma_from = row.comma_from;
                if (found) return 2;
                if (p - quick_from > row_check_block) {
                    full_blocks_next = 1;
                } else {
                    full_blocks = full_blocks_next;
                    full_blocks_next = full_blocks_next < 64 ? 2 * full_blocks_next : 64;
                }
                if (p != quick_from) {
                    // What the full look would have carried from the block before.
                    carry.token = quick_carry.token;
                    carry.in_point = quick_carry.in_point;
                    carry.in_exponent = quick_carry.in_exponent;
                    carry.digit = digit_byte(p[-1]) ? 1 : 0;
                    carry.point_after_digit = p[-1] == '.' && digit_byte(p[-2]) ? 1 : 0;
                    carry.exponent = quick_exponent_byte(p[-1]) ? 1 : 0;
                    carry.carriage_return = 0;
                    if (!passing_over && quick_carry.token != 0) {
                        // The value cut by the blocks' end, unless it started before the quick look.
                        const unsigned char* start = p;
                        while (start > quick_from && quick_token_byte(start[-1])) --start;
                        if (start != quick_from || start == first || !quick_token_byte(start[-1])) {
                            if (start > first && start[-1] == '*') {
                                const unsigned char* count = nullptr;
                                const long long repeats = repeat_before(first, start - 1, count);
                                resume = {count, values - repeats};
                            } else {
                                resume = {start, values - 1};
                            }
                        }
                    }
                    if (!passing_over && !last_value_open) {
                        // Whether a comma came last among values and commas.
                        const unsigned char* before = p;
                        while (before > comma_from && (before[-1] == ' ' || before[-1] == '\n' || before[-1] == '\r')) --before;
                        if (before > comma_from) after_comma = before[-1] == ',' ? 1 : 0;
                    }
                }
                return 1;
            };
            if (full_blocks > 0) {
                --full_blocks;
            } else {
                const std::size_t ahead = std::size_t(last - p < 4 * row_check_block ? last - p : 4 * row_check_block);
                const int quick = __builtin_memchr(p, '\r', ahead) != nullptr
                                      ? quick_run_from_here(typename Kernel::LookWithLineEndPairs{})
                                      : quick_run_from_here(typename Kernel::Look{});
                if (quick == 2) return rows_found();
                if (quick == 1 && last - p <= row_check_block) break;
            }
        }
        const BlockClasses c = kernel.classify(p);
        Carry next = carry;
        const Block b = examine(c, carry, next);
        // The common block: inside a row, nothing to decide apart, the row going on after it.
        if (__builtin_expect(!passing_over && !last_value_open && (b.bad | c.star) == 0, 1)) {
            Mask comma_carry = after_comma;
            Mask nulls = 0;
            if ((c.comma & ~(b.token << 1 | carry.token)) == 0) {
                // Each comma right after a value's byte: none is a null, and a comma came
                // last when the block's last comma comes after its last value start.
                if ((c.comma | b.starts) != 0) comma_carry = c.comma > b.starts ? 1 : 0;
            } else {
                nulls = c.comma & after_a_start(~b.starts, c.comma, comma_carry);
            }
            const long long given = bit_count(b.starts) + bit_count(nulls);
            if (__builtin_expect(values + given < wanted, 1)) {
                values += given;
                lines += bit_count(c.line_feed);
                if (nulls != 0) every_value = false;
                if (rows == 0 && (b.token & last_bit) != 0 && b.starts != 0) {
                    resume = {p + highest_bit(b.starts), values - 1};
                }
                after_comma = comma_carry;
                carry = next;
                continue;
            }
        }
        int from = 0;  // the first byte of the block that belongs to the current row
        for (;;) {
            int end = 0;
            bool row_ends = false;
            bool row_every_value = every_value;
            if (passing_over) {
                const Mask line_feeds = c.line_feed & ~below(from);
                if (line_feeds == 0) break;
                const int at = lowest_bit(line_feeds);
                ends[rows - 1].next_line = p + at + 1;
                if (rows > more_rows) return rows_found();
                passing_over = false;
                from = at + 1;
                wanted = per_row;
                values = 0;
                lines = 0;
                every_value = true;
                after_comma = 1;
                if (from == 64) break;
            }
            const Mask part = ~below(from);
            if (last_value_open) {
                const Mask after = ~b.token;
                if (after == 0) goto undecided;
                end = lowest_bit(after);
                if ((b.bad & below(end)) != 0 || !value_ends_at(b, c, p, end)) goto undecided;
                last_value_open = false;
                row_ends = true;
            } else {
                // A comma is a null when a comma, or the row's start, came last before it.
                Mask comma_carry = from == 0 ? after_comma : 0;
                const Mask row_start = from == 0 ? 0 : Mask(1) << (from - 1);
                const Mask nulls = c.comma & after_a_start(~b.starts, c.comma | row_start, comma_carry) & part;
                const Mask events = (b.starts & part) | nulls;
                const long long need = wanted - values;
                long long extra = 0;  // the values the repeats before the row's end give beyond their starts
                bool repeated_nulls = false;
                int last_star = -1;
                long long last_repeats = 0;
                const unsigned char* repeat_start = nullptr;
                int ending_repeat = -1;  // the star of a repeat that gives the row's last value
                long long ending_before = 0;  // the row's values before that repeat
                bool ending_exactly = false;  // it gives no more values than the row wants
                for (Mask stars = c.star & part; __builtin_expect(stars != 0, 0); stars &= stars - 1) {
                    const int star = lowest_bit(stars);
                    // The row ends before this repeat: the rest of its line is not looked at.
                    if (bit_count(events & below(star)) + extra > need) break;
                    const long long repeats = repeat_before(first, p + star, repeat_start);
                    const long long count_at = repeat_start - p;
                    if (repeats == 0 || star == 63 || count_at < from) goto undecided;
                    const long long before = bit_count(events & below(int(count_at))) + extra;
                    if (before >= need) break;
                    const bool value_follows = (b.token >> (star + 1) & 1) != 0;
                    if (before + repeats >= need) {
                        // The repeat gives the row's last values: the row ends after it.
                        ending_repeat = star;
                        ending_before = before;
                        ending_exactly = before + repeats == need;
                        if (!value_follows) repeated_nulls = true;
                        break;
                    }
                    extra += repeats - 1 - (value_follows ? 1 : 0);
                    if (!value_follows) repeated_nulls = true;
                    last_star = star;
                    last_repeats = repeats;
                }
                const long long given = bit_count(events) + extra;
                if (ending_repeat >= 0) {
                    const Mask after = ~b.token & ~below(ending_repeat + 1);
                    if (after == 0) {
                        // The repeated value goes on into the next block: as a row's last
                        // value, where the repeat gives just the values the row wants.
                        if (!ending_exactly || (b.bad & part) != 0) goto undecided;
                        resume = {repeat_start, values + ending_before};
                        values = wanted;
                        lines += bit_count(c.line_feed & part);
                        every_value = every_value && !repeated_nulls && (nulls & below(ending_repeat)) == 0;
                        last_value_open = true;
                        break;
                    }
                    end = lowest_bit(after);
                    if ((b.bad & part & below(end)) != 0 || !value_ends_at(b, c, p, end)) goto undecided;
                    row_every_value = every_value && !repeated_nulls && (nulls & below(end)) == 0;
                    row_ends = true;
                } else if (given < need) {
                    if ((b.bad & part) != 0) goto undecided;
                    values += given;
                    lines += bit_count(c.line_feed & part);
                    if (nulls != 0 || repeated_nulls) every_value = false;
                    if ((b.token & last_bit) != 0 && (b.starts & part) != 0) {
                        const int start = highest_bit(b.starts & part);
                        if (last_star >= 0 && last_star + 1 == start) {
                            resume = {repeat_start, values - last_repeats};
                        } else {
                            resume = {p + start, values - 1};
                        }
                    }
                    after_comma = comma_carry;
                    break;
                }
                if (!row_ends) {
                    const int at = nth_bit(events, need - extra);
                    row_every_value = every_value && !repeated_nulls && (nulls & below(at + 1)) == 0;
                    if ((nulls >> at & 1) != 0) {
                        if ((b.bad & part & below(at + 1)) != 0) goto undecided;
                        end = at + 1;
                        row_ends = true;
                    } else {
                        const Mask after = ~b.token & ~below(at);
                        if (after == 0) {
                            // The value goes on into the next block.
                            if ((b.bad & part) != 0) goto undecided;
                            values = wanted;
                            lines += bit_count(c.line_feed & part);
                            every_value = row_every_value;
                            resume = {p + at, wanted - 1};
                            last_value_open = true;
                            break;
                        }
                        end = lowest_bit(after);
                        if ((b.bad & part & below(end)) != 0 || !value_ends_at(b, c, p, end)) goto undecided;
                        row_ends = true;
                    }
                }
            }
            if (row_ends) {
                ends[rows] = {p + end, nullptr, lines + bit_count(c.line_feed & part & below(end)), row_every_value};
                ++rows;
                passing_over = true;
                from = end;
            }
        }
        if (passing_over && rows > more_rows) return rows_found();
        carry = next;
    }
    return unfinished(carry.token != 0);

undecided:
    return unfinished(last_value_open || carry.token != 0);
}

}  // namespace
}  // namespace stationspec::text
