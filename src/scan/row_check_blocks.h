#pragma once
// The part of the check of skipped rows that every kernel shares: given the masks of the
// byte classes of a 64-byte block (bit k for the block's byte k), what the number grammar
// forbids, where values and nulls are, and where the check stops. Each kernel's source
// includes it with its own instruction set, inside a namespace of its own
// (STATIONSPEC_ROW_CHECK_TARGET), and uses the compiler's builtins only: no inline
// function shared between the sources could then be taken from a kernel built for
// another processor.
#include <cstddef>
#include <cstdint>

#include "scan/row_check.h"
#include "scan/row_check_classes.h"

#ifndef STATIONSPEC_ROW_CHECK_TARGET
#error "a kernel's source names its target before it includes the shared code"
#endif

namespace stationspec::scan::STATIONSPEC_ROW_CHECK_TARGET {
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
inline Mask carried_sum(Mask span, Mask starts, std::uint8_t& carry) {
#if defined(__x86_64__)
    // One add with carry, the carry kept as the byte the instruction sets.
    unsigned long long total = 0;
    carry = __builtin_ia32_addcarryx_u64(carry, span, starts, &total);
    return total;
#else
    Mask sum = 0;
    Mask total = 0;
    const bool first_carry = __builtin_add_overflow(span, starts, &sum);
    const bool second_carry = __builtin_add_overflow(sum, Mask(carry), &total);
    carry = std::uint8_t(first_carry || second_carry);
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

inline bool separator_byte(unsigned char c) {
    const ByteClass of = class_of(c);
    return of == ByteClass::blank || of == ByteClass::comma || of == ByteClass::line_feed ||
           of == ByteClass::carriage_return;
}
inline bool digit_byte(unsigned char c) { return class_of(c) == ByteClass::digit; }
// The bytes of values and the exponent letters among those the quick look classes: the
// exponent letter Q is left to the full look.
inline bool quick_exponent_byte(unsigned char c) { return class_of(c) == ByteClass::exponent && (c | 0x20) != 'q'; }
inline bool quick_token_byte(unsigned char c) {
    const ByteClass of = class_of(c);
    return of == ByteClass::digit || of == ByteClass::point || of == ByteClass::sign || quick_exponent_byte(c);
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
    Mask token = 0;    // bytes of values (digits, points, signs, exponent letters)
    Mask starts = 0;   // first bytes of values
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
    std::uint8_t in_point = 0;
    std::uint8_t in_exponent = 0;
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
    long long extra = 0;          // the values the repeats before the row's end give beyond their starts
    int ending_repeat = -1;       // the star of a repeat that gives the row's last value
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
            !digit_byte(p[count_at]) || (p + count_at > first && class_of(p[count_at - 1]) == ByteClass::star)) {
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
    if (((class_of(block[end]) == ByteClass::slash ? b.grammar : b.bad) >> end & 1) != 0) return false;
    return (c.carriage_return >> end & 1) == 0 || (end < 63 && (c.line_feed >> (end + 1) & 1) != 0);
}

// Where the current row stands.
enum class RowStage : std::uint8_t {
    in_row,           // it wants more values
    last_value_open,  // its last value started in a block before and goes on
    passing_over,     // after its last value, the rest of its line is passed over, unchecked
};

// Where the check of rows stands between blocks.
struct RowState {
    long long wanted = 0;  // values the current row wants
    long long values = 0;  // of them, those given
    long lines = 0;        // line feeds since the row's start
    int rows = 0;          // rows taken to their end
    bool every_value = true;
    RowStage stage = RowStage::in_row;
    // Set when a comma, or the row's start, came last among values and commas: a comma is
    // then a null.
    Mask after_comma = 0;
    // Where the quick look last left after_comma to the bytes after it: a comma among them
    // comes later.
    const unsigned char* comma_from = nullptr;

    // The next row, of per_row values, from the start of the line at line.
    void start_row(long long per_row, const unsigned char* line) {
        stage = RowStage::in_row;
        wanted = per_row;
        values = 0;
        lines = 0;
        every_value = true;
        after_comma = 1;
        comma_from = line;
    }
};

// What a look made of a block.
enum class BlockOutcome : std::uint8_t {
    undecided,   // left to the full look after the quick one, to the exact skip after the full one
    taken,       // the rows go on after it
    rows_found,  // every row the check may take has ended
};

// How the current row goes in a block from one of its bytes on.
struct RowPart {
    enum class Kind : std::uint8_t { undecided, goes_on, ends };
    Kind kind = Kind::undecided;
    int end = 0;              // where the row's read ends, when it ends in the block
    bool every_value = true;  // ... and whether none of its values was a null
};
constexpr RowPart row_goes_on{RowPart::Kind::goes_on};
constexpr RowPart row_ends_at(int end, bool every_value) { return {RowPart::Kind::ends, end, every_value}; }

// The rows of one block, the full look's or the quick look's: the current row's part,
// and after each row that ends, the rest of its line passed over and the next row started
// on the line after it, until a row goes on after the block. read_part(from) reads the
// current row's part from the block's byte from; where it goes on, it leaves the row as
// it stands after the block. line_feed is the block's mask of line feeds.
template <typename ReadPart>
[[gnu::always_inline]] inline BlockOutcome take_rows(RowState& row, const unsigned char* block, Mask line_feed,
                                                     long long per_row, int more_rows, RowEnd* ends,
                                                     ReadPart&& read_part) {
    int from = 0;
    for (;;) {
        if (row.stage == RowStage::passing_over) {
            const Mask line_feeds = line_feed & ~below(from);
            if (line_feeds == 0) break;
            const int line_end = lowest_bit(line_feeds);
            ends[row.rows - 1].next_line = block + line_end + 1;
            if (row.rows > more_rows) return BlockOutcome::rows_found;
            from = line_end + 1;
            row.start_row(per_row, block + from);
            if (from == 64) break;
        }
        const RowPart part = read_part(from);
        if (part.kind == RowPart::Kind::undecided) return BlockOutcome::undecided;
        if (part.kind == RowPart::Kind::goes_on) break;
        ends[row.rows] = {block + part.end, nullptr, row.lines + bit_count(line_feed & ~below(from) & below(part.end)),
                          part.every_value};
        ++row.rows;
        row.stage = RowStage::passing_over;
        from = part.end;
    }
    return row.stage == RowStage::passing_over && row.rows > more_rows ? BlockOutcome::rows_found : BlockOutcome::taken;
}

// A clean block that the row loop takes, as the quick look found it.
struct QuickFound {
    QuickBlock block;
    QuickCarry next;  // the carry after it
    Mask starts = 0;  // its values' first bytes
};

// The common blocks from p on (inside a row, no star, the row going on after each), taken
// from their masks alone, all that their loop keeps in registers. p is left at the first
// block that is not one: the block the row loop takes, unless the quick look cannot take
// it (not clean) or the blocks have ended (at stop); then found.block.clean is false.
template <typename Look>
[[gnu::always_inline]] inline QuickFound take_common_blocks(Look& look, const unsigned char*& p,
                                                            const unsigned char* stop, RowState& row,
                                                            QuickCarry& carried) {
    QuickFound found;
    long long left = row.wanted - row.values;
    long line_feeds = row.lines;
    for (;;) {
        const QuickBlock b = look.look(p);
        QuickCarry after;
        if (!b.clean || !quick_values_hold(b, carried, after)) break;
        const Mask block_starts = b.token & ~(b.token << 1 | carried.token);
        const long long given = bit_count(block_starts);
        if (b.stars || given >= left) {
            // Taken field by field: a copy of the whole would keep b in memory.
            found.block.token = b.token;
            found.block.point = b.point;
            found.block.line_feed = b.line_feed;
            found.block.exponent = b.exponent;
            found.block.clean = true;
            found.block.stars = b.stars;
            found.next.token = after.token;
            found.next.in_point = after.in_point;
            found.next.in_exponent = after.in_exponent;
            found.starts = block_starts;
            break;
        }
        left -= given;
        line_feeds += bit_count(b.line_feed);
        carried = after;
        p += row_check_block;
        if (p >= stop) break;
    }
    row.values = row.wanted - left;
    row.lines = line_feeds;
    return found;
}

// The usual block that is not a common one: a row's end with the next row's start after
// it, the end of a row's last value or of its line, a repeat in a row. Taken here when it
// holds at most one row's end and no repeat before it, the row left as it was until the
// block is taken; undecided leaves the block to the row loop.
[[gnu::always_inline]] inline BlockOutcome take_usual_block(RowState& row, const QuickBlock& q, Mask starts,
                                                            const unsigned char* p, const unsigned char* first,
                                                            long long per_row, int more_rows, RowEnd* ends) {
    int rows = row.rows;
    int pass_from = 0;  // where the passing over of the ended row's line starts
    if (row.stage != RowStage::passing_over) {
        int end = 0;
        if (row.stage == RowStage::last_value_open) {
            const Mask after = ~q.token;
            if (after == 0) return BlockOutcome::undecided;
            end = lowest_bit(after);
            if ((q.star >> end & 1) != 0) return BlockOutcome::undecided;  // the value's digits are a repeat's count
        } else {
            long long given = 0;
            if (!quick_row_part(q, starts, p, first, 0, row.wanted - row.values, given, end)) {
                return BlockOutcome::undecided;
            }
            if (end == 64 || end < 0) {
                row.lines += bit_count(q.line_feed);
                if (end == 64) {
                    row.values += given;
                } else {
                    // The row's last value goes on into the next block.
                    row.values = row.wanted;
                    row.stage = RowStage::last_value_open;
                }
                return BlockOutcome::taken;
            }
        }
        ends[rows] = {p + end, nullptr, row.lines + bit_count(q.line_feed & below(end)), row.every_value};
        ++rows;
        pass_from = end;
    }
    const Mask line_feeds = q.line_feed & ~below(pass_from);
    if (line_feeds == 0) {
        row.rows = rows;
        row.stage = RowStage::passing_over;
        return rows > more_rows ? BlockOutcome::rows_found : BlockOutcome::taken;
    }
    const int start = lowest_bit(line_feeds) + 1;
    ends[rows - 1].next_line = p + start;
    if (rows > more_rows) {
        row.rows = rows;
        row.stage = RowStage::passing_over;
        return BlockOutcome::rows_found;
    }
    // The next row, from the line after; a second row's end in the block is left to the loop.
    long long given = 0;
    int end = 0;
    if (!quick_row_part(q, starts, p, first, start, per_row, given, end) || end != 64) return BlockOutcome::undecided;
    row.rows = rows;
    row.start_row(per_row, p + start);
    row.values = given;
    row.lines = bit_count(q.line_feed & ~below(start));
    return BlockOutcome::taken;
}

// The blocks from at on that the quick look finds clean, taken exactly as the full look
// would take them; at is left at the first block it does not take (or the end of the
// blocks). The common block is taken from its masks alone; the others by the row loop,
// none of their bytes being bad and none of their commas a null. True when the rows are
// found.
template <typename Look>
[[gnu::noinline]] bool quick_run(Look& look, const unsigned char*& at, const unsigned char* last,
                                 const unsigned char* first, long long per_row, int more_rows, RowEnd* ends,
                                 RowState& state, QuickCarry& carry) {
    // All of it in locals, none written through the references before the end.
    Look looking = look;
    const unsigned char* p = at;
    QuickCarry carried = carry;
    RowState row = state;
    bool found = false;

    // The blocks are taken while p is before stop (while more than a block is left).
    const unsigned char* const stop = last - p > row_check_block ? last - row_check_block : p;
    for (; p < stop; p += row_check_block) {
        QuickFound quick;
        if (row.stage == RowStage::in_row) {
            quick = take_common_blocks(looking, p, stop, row, carried);
            if (!quick.block.clean) break;
        } else {
            quick.block = looking.look(p);
            if (!quick.block.clean || !quick_values_hold(quick.block, carried, quick.next)) break;
            quick.starts = quick.block.token & ~(quick.block.token << 1 | carried.token);
        }
        QuickBlock& q = quick.block;
        if (q.stars) q.star = Look::star_mask(p);

        const auto read_part = [&](int from) -> RowPart {
            if (row.stage == RowStage::last_value_open) {
                const Mask after = ~q.token;
                if (after == 0) return {};
                const int end = lowest_bit(after);
                if ((q.star >> end & 1) != 0) return {};  // the value's digits are a repeat's count
                return row_ends_at(end, row.every_value);
            }
            long long given = 0;
            int end = 0;
            if (!quick_row_part(q, quick.starts, p, first, from, row.wanted - row.values, given, end)) return {};
            if (end >= 0 && end < 64) return row_ends_at(end, row.every_value);
            row.lines += bit_count(q.line_feed & ~below(from));
            if (end == 64) {
                row.values += given;
            } else {
                // The row's last value goes on into the next block.
                row.values = row.wanted;
                row.stage = RowStage::last_value_open;
            }
            return row_goes_on;
        };
        BlockOutcome outcome = take_usual_block(row, q, quick.starts, p, first, per_row, more_rows, ends);
        if (outcome == BlockOutcome::undecided) {
            // The full look takes the block again from where it stood before it.
            const RowState before = row;
            outcome = take_rows(row, p, q.line_feed, per_row, more_rows, ends, read_part);
            if (outcome == BlockOutcome::undecided) {
                row = before;
                break;
            }
        }
        if (outcome == BlockOutcome::rows_found) {
            found = true;
            break;
        }
        carried = quick.next;
    }
    look = looking;
    at = p;
    carry = carried;
    state = row;
    return found;
}

// How a quick run from a block went.
enum class QuickRun : std::uint8_t {
    not_started,  // the look cannot start at the block
    stopped,      // at a block it cannot take, or at the end of the blocks
    rows_found,
};

// The rows a record's check takes one after another: the run the check started in, then
// runs of per_row values, each starting on the line after the one where the run before ended.
//
// Kernel gives classify (a block's BlockClasses) and may give a quick look (a type Look with
// start and look, as row_check_x86.h has it): the blocks that look clean are then taken from
// their quick masks, each exactly as the full look would take it, and only the others are
// classed fully.
template <typename Kernel>
RowCheck check_rows_with(const unsigned char* first, const unsigned char* last, long long first_wanted,
                         bool after_value, long long per_row, int more_rows, RowEnd* ends, Kernel kernel) {
    RowCheck result;
    Carry carry;
    ResumePoint resume;
    RowState row;
    row.wanted = first_wanted;
    row.after_comma = after_value ? 0 : 1;
    row.comma_from = first;

    const auto rows_found = [&] {
        result.rows = row.rows;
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
        if (row.rows > 0) return rows_found();
        result.undecided_until = p + row_check_block;
        result.lines = row.lines;
        result.every_value = row.every_value;
        if (value_cut) {
            // After the cut value a comma only separates.
            result.resume = resume.value_start;
            result.values = resume.values_before;
            result.after_value = true;
        } else {
            result.resume = carry.carriage_return != 0 ? p - 1 : p;
            result.values = row.values;
            result.after_value = row.after_comma == 0;
        }
        return result;
    };
    for (; last - p > row_check_block; p += row_check_block) {
        if constexpr (requires { typename Kernel::Look; }) {
            // The quick run with the look for the line ends the bytes ahead have: where a CR
            // stands among them, the one that takes CRs before their LFs as blanks, so that
            // the look of plain LF files keeps its own loop.
            const auto quick_run_from_here = [&](auto look) {
                if (!look.start(p, first, carry.point_after_digit)) return QuickRun::not_started;
                const unsigned char* const quick_from = p;
                row.comma_from = p;
                QuickCarry quick_carry{carry.token, std::uint8_t(carry.in_point), std::uint8_t(carry.in_exponent)};
                if (quick_run(look, p, last, first, per_row, more_rows, ends, row, quick_carry)) {
                    return QuickRun::rows_found;
                }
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
                    carry.point_after_digit = class_of(p[-1]) == ByteClass::point && digit_byte(p[-2]) ? 1 : 0;
                    carry.exponent = quick_exponent_byte(p[-1]) ? 1 : 0;
                    carry.carriage_return = 0;
                    if (row.stage != RowStage::passing_over && quick_carry.token != 0) {
                        // The value cut by the blocks' end, unless it started before the quick look.
                        const unsigned char* start = p;
                        while (start > quick_from && quick_token_byte(start[-1])) --start;
                        if (start != quick_from || start == first || !quick_token_byte(start[-1])) {
                            if (start > first && class_of(start[-1]) == ByteClass::star) {
                                const unsigned char* count = nullptr;
                                const long long repeats = repeat_before(first, start - 1, count);
                                resume = {count, row.values - repeats};
                            } else {
                                resume = {start, row.values - 1};
                            }
                        }
                    }
                    if (row.stage == RowStage::in_row) {
                        // Whether a comma came last among values and commas.
                        const unsigned char* before = p;
                        while (before > row.comma_from && separator_byte(before[-1]) &&
                               class_of(before[-1]) != ByteClass::comma) {
                            --before;
                        }
                        if (before > row.comma_from) row.after_comma = class_of(before[-1]) == ByteClass::comma ? 1 : 0;
                    }
                }
                return QuickRun::stopped;
            };
            if (full_blocks > 0) {
                --full_blocks;
            } else {
                const std::size_t ahead = std::size_t(last - p < 4 * row_check_block ? last - p : 4 * row_check_block);
                const QuickRun quick = __builtin_memchr(p, '\r', ahead) != nullptr
                                           ? quick_run_from_here(typename Kernel::LookWithLineEndPairs{})
                                           : quick_run_from_here(typename Kernel::Look{});
                if (quick == QuickRun::rows_found) return rows_found();
                if (quick == QuickRun::stopped && last - p <= row_check_block) break;
            }
        }
        const BlockClasses c = kernel.classify(p);
        Carry next = carry;
        const Block b = examine(c, carry, next);
        // The common block: inside a row, nothing to decide apart, the row going on after it.
        if (__builtin_expect(row.stage == RowStage::in_row && (b.bad | c.star) == 0, 1)) {
            Mask comma_carry = row.after_comma;
            Mask nulls = 0;
            if ((c.comma & ~(b.token << 1 | carry.token)) == 0) {
                // Each comma right after a value's byte: none is a null, and a comma came
                // last when the block's last comma comes after its last value start.
                if ((c.comma | b.starts) != 0) comma_carry = c.comma > b.starts ? 1 : 0;
            } else {
                nulls = c.comma & after_a_start(~b.starts, c.comma, comma_carry);
            }
            const long long given = bit_count(b.starts) + bit_count(nulls);
            if (__builtin_expect(row.values + given < row.wanted, 1)) {
                row.values += given;
                row.lines += bit_count(c.line_feed);
                if (nulls != 0) row.every_value = false;
                if (row.rows == 0 && (b.token & last_bit) != 0 && b.starts != 0) {
                    resume = {p + highest_bit(b.starts), row.values - 1};
                }
                row.after_comma = comma_carry;
                carry = next;
                continue;
            }
        }
        const auto read_part = [&](int from) -> RowPart {
            if (row.stage == RowStage::last_value_open) {
                const Mask after = ~b.token;
                if (after == 0) return {};
                const int end = lowest_bit(after);
                if ((b.bad & below(end)) != 0 || !value_ends_at(b, c, p, end)) return {};
                return row_ends_at(end, row.every_value);
            }
            const Mask part = ~below(from);
            // A comma is a null when a comma, or the row's start, came last before it.
            Mask comma_carry = from == 0 ? row.after_comma : 0;
            const Mask row_start = from == 0 ? 0 : Mask(1) << (from - 1);
            const Mask nulls = c.comma & after_a_start(~b.starts, c.comma | row_start, comma_carry) & part;
            const Mask events = (b.starts & part) | nulls;
            const long long need = row.wanted - row.values;
            long long extra = 0;  // the values the repeats before the row's end give beyond their starts
            bool repeated_nulls = false;
            int last_star = -1;
            long long last_repeats = 0;
            const unsigned char* repeat_start = nullptr;
            int ending_repeat = -1;       // the star of a repeat that gives the row's last value
            long long ending_before = 0;  // the row's values before that repeat
            bool ending_exactly = false;  // it gives no more values than the row wants
            for (Mask stars = c.star & part; __builtin_expect(stars != 0, 0); stars &= stars - 1) {
                const int star = lowest_bit(stars);
                // The row ends before this repeat: the rest of its line is not looked at.
                if (bit_count(events & below(star)) + extra > need) break;
                const long long repeats = repeat_before(first, p + star, repeat_start);
                const long long count_at = repeat_start - p;
                if (repeats == 0 || star == 63 || count_at < from) return {};
                const long long before = bit_count(events & below(int(count_at))) + extra;
                if (before >= need) break;
                const bool value_follows = (b.token >> (star + 1) & 1) != 0;
                if (!value_follows) repeated_nulls = true;
                if (before + repeats >= need) {
                    // The repeat gives the row's last values: the row ends after it.
                    ending_repeat = star;
                    ending_before = before;
                    ending_exactly = before + repeats == need;
                    break;
                }
                extra += repeats - 1 - (value_follows ? 1 : 0);
                last_star = star;
                last_repeats = repeats;
            }
            if (ending_repeat >= 0) {
                const Mask after = ~b.token & ~below(ending_repeat + 1);
                if (after == 0) {
                    // The repeated value goes on into the next block: as a row's last value,
                    // where the repeat gives just the values the row wants.
                    if (!ending_exactly || (b.bad & part) != 0) return {};
                    resume = {repeat_start, row.values + ending_before};
                    row.values = row.wanted;
                    row.lines += bit_count(c.line_feed & part);
                    row.every_value = row.every_value && !repeated_nulls && (nulls & below(ending_repeat)) == 0;
                    row.stage = RowStage::last_value_open;
                    return row_goes_on;
                }
                const int end = lowest_bit(after);
                if ((b.bad & part & below(end)) != 0 || !value_ends_at(b, c, p, end)) return {};
                return row_ends_at(end, row.every_value && !repeated_nulls && (nulls & below(end)) == 0);
            }
            const long long given = bit_count(events) + extra;
            if (given < need) {
                if ((b.bad & part) != 0) return {};
                row.values += given;
                row.lines += bit_count(c.line_feed & part);
                if (nulls != 0 || repeated_nulls) row.every_value = false;
                if ((b.token & last_bit) != 0 && (b.starts & part) != 0) {
                    const int start = highest_bit(b.starts & part);
                    if (last_star >= 0 && last_star + 1 == start) {
                        resume = {repeat_start, row.values - last_repeats};
                    } else {
                        resume = {p + start, row.values - 1};
                    }
                }
                row.after_comma = comma_carry;
                return row_goes_on;
            }
            const int at = nth_bit(events, need - extra);
            const bool every_value = row.every_value && !repeated_nulls && (nulls & below(at + 1)) == 0;
            if ((nulls >> at & 1) != 0) {
                if ((b.bad & part & below(at + 1)) != 0) return {};
                return row_ends_at(at + 1, every_value);
            }
            const Mask after = ~b.token & ~below(at);
            if (after == 0) {
                // The value goes on into the next block.
                if ((b.bad & part) != 0) return {};
                row.values = row.wanted;
                row.lines += bit_count(c.line_feed & part);
                row.every_value = every_value;
                resume = {p + at, row.wanted - 1};
                row.stage = RowStage::last_value_open;
                return row_goes_on;
            }
            const int end = lowest_bit(after);
            if ((b.bad & part & below(end)) != 0 || !value_ends_at(b, c, p, end)) return {};
            return row_ends_at(end, every_value);
        };
        const BlockOutcome outcome = take_rows(row, p, c.line_feed, per_row, more_rows, ends, read_part);
        if (outcome == BlockOutcome::rows_found) return rows_found();
        if (outcome == BlockOutcome::undecided) {
            return unfinished(row.stage == RowStage::last_value_open || carry.token != 0);
        }
        carry = next;
    }
    return unfinished(carry.token != 0);
}

}  // namespace
}  // namespace stationspec::scan::STATIONSPEC_ROW_CHECK_TARGET
