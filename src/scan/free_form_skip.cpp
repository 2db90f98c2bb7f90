#include "scan/free_form_skip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "core/failure.h"
#include "scan/row_check_classes.h"

namespace stationspec::scan {

namespace {

// What a byte can be to the free-form read, from the byte classes: a CR is a line end as
// an LF is, and where it ends no line, it is decided apart.
enum ByteKind : std::uint8_t {
    other_byte = std::uint8_t(ByteClass::other),
    blank_byte = std::uint8_t(ByteClass::blank),  // a blank or a tab
    comma_byte = std::uint8_t(ByteClass::comma),
    slash_byte = std::uint8_t(ByteClass::slash),
    digit_byte = std::uint8_t(ByteClass::digit),
    sign_byte = std::uint8_t(ByteClass::sign),
    point_byte = std::uint8_t(ByteClass::point),
    exponent_byte = std::uint8_t(ByteClass::exponent),  // E, D or Q, either case
    star_byte = std::uint8_t(ByteClass::star),
    line_end_byte = std::uint8_t(ByteClass::line_feed),  // CR or LF
};
// separates() takes blank to slash as one range.
static_assert(blank_byte + 1 == comma_byte && comma_byte + 1 == slash_byte);

constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (unsigned b = 0; b < 256; ++b) {
        const ByteClass of = byte_classes[b];
        kinds[b] = std::uint8_t(of == ByteClass::carriage_return ? ByteClass::line_feed : of);
    }
    return kinds;
}();

using Byte = unsigned char;

inline unsigned kind_of(const Byte* p) { return byte_kinds[*p]; }

// Blank, tab, comma or slash; a line end is decided apart.
inline bool separates(unsigned kind) { return unsigned(kind - blank_byte) <= unsigned(slash_byte - blank_byte); }

inline std::uint64_t word_at(const Byte* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t every_byte(Byte c) { return 0x0101010101010101u * c; }

// The top bit of every byte of the word that is a digit; adding to the low seven bits
// carries into no other byte.
inline std::uint64_t digit_tops(std::uint64_t word) {
    const std::uint64_t low = word & ~every_byte(0x80);
    return (low + every_byte(0x80 - '0')) & ~(low + every_byte(0x80 - '9' - 1)) & ~word & every_byte(0x80);
}

// Passes over the digits starting at p, eight at a time.
inline const Byte* skip_digits(const Byte* p) {
    if constexpr (std::endian::native == std::endian::little) {
        for (;;) {
            const std::uint64_t others = ~digit_tops(word_at(p)) & every_byte(0x80);
            if (others != 0) return p + std::countr_zero(others) / 8;
            p += 8;
        }
    } else {
        while (kind_of(p) == digit_byte) ++p;
        return p;
    }
}

// Passes over [sign] digits [. digits] [E|D|Q [sign] digits] starting at p, and sets kind
// to the kind of the byte after it; nullptr when no value of that shape starts at p.
// Every step stops at the LF after the unread bytes.
inline const Byte* skip_number(const Byte* p, unsigned& kind) {
    if (kind == sign_byte) kind = kind_of(++p);
    const Byte* digits = p;
    while (kind == digit_byte) kind = kind_of(++p);
    if (kind == point_byte) {
        const bool digits_before = p != digits;
        const Byte* fraction = ++p;
        p = skip_digits(p);
        kind = kind_of(p);
        if (!digits_before && p == fraction) return nullptr;
    } else if (p == digits) {
        return nullptr;
    }
    if (kind == exponent_byte) {
        kind = kind_of(++p);
        if (kind == sign_byte) kind = kind_of(++p);
        if (kind != digit_byte) return nullptr;
        while (kind == digit_byte) kind = kind_of(++p);
    }
    return p;
}

// The r of an r*v or r* form: digits only, no sign, from 1 to the largest 32-bit integer.
bool repeat_count(const Byte* first, const Byte* last, int& repeats) {
    while (first < last && *first == '0') ++first;
    if (first == last || last - first > 10) return false;
    std::uint64_t value = 0;
    for (; first < last; ++first) {
        if (kind_of(first) != digit_byte) return false;
        value = value * 10 + unsigned(*first - '0');
    }
    if (value > 2147483647u) return false;
    repeats = int(value);
    return true;
}

// A file written with a fixed format repeats one shape of value: the same blanks before
// it, its digits at the same places, the same point, sign and exponent letter. The shape
// of the last plain value read (with its leading blanks, at most 16 bytes) is kept as
// masks, so that the next one is checked sixteen bytes at a time: bytes that match it
// byte for byte, with any digit where it has a digit, read exactly as it did.
struct ValueShape {
    // x = bytes XOR the shape's bytes (with '0' at its digits) must be 0 where the shape
    // has no digit and 0 to 9 where it has one: x & high is then 0, and so is
    // (x + 6) & tens, which has the bit 0x10 for x from 10 to 15.
    std::uint64_t bytes[2] = {0, 0};
    std::uint64_t high[2] = {0xFF, 0};  // 0xFF where the shape has no digit, 0xF0 at its digits
    std::uint64_t tens[2] = {0x04, 0};  // 0x10 at its digits
    std::size_t length = 0;
    // As first set, the shape matches nothing: byte 0 would have to be 0, and 0 + 6 has
    // the bit 0x04.

    // Whether the bytes at p have this shape. The words may reach past the unread bytes
    // into the buffer's padding, but the LF at their end matches no shape.
    bool matches(const Byte* p) const {
        if constexpr (std::endian::native != std::endian::little) return false;
        const std::uint64_t first = word_at(p) ^ bytes[0];
        const std::uint64_t second = word_at(p + 8) ^ bytes[1];
        // The sums carry from no byte whose high term is 0.
        return ((first & high[0]) | (second & high[1]) | ((first + every_byte(6)) & tens[0]) |
                ((second + every_byte(6)) & tens[1])) == 0;
    }

    // Learns the shape of [first, last): blanks and then one plain value, read and checked.
    void learn(const Byte* first, const Byte* last) {
        if constexpr (std::endian::native != std::endian::little) return;
        length = std::size_t(last - first);
        if (length > 16) {
            *this = ValueShape{};
            return;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t used = length > 8 * k ? std::min<std::size_t>(length - 8 * k, 8) : 0;
            const std::uint64_t in = used == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * used)) - 1;
            const std::uint64_t word = word_at(first + 8 * k);
            const std::uint64_t digits = ((digit_tops(word) >> 7) * 0xFF) & in;
            bytes[k] = (word & in & ~digits) | (every_byte('0') & digits);
            high[k] = in & ~(digits & every_byte(0x0F));
            tens[k] = every_byte(0x10) & digits;
        }
    }
};

// The CR or LF at p: the end of its line, an ordinary byte (a CR inside a line), or
// undecided until more of the file is read.
enum class LineEnd { here, ordinary, undecided };

// Where a skip stands: the values given or left null, whether each was given, and whether
// a value came last (a comma then only separates; otherwise it is a null).
struct Progress {
    int n = 0;
    bool every_value = true;
    bool after_value = false;
};

// The skip of one run over the source's buffer in place. The progress at the start of the
// current line is kept, so that a line whose end is not in the buffer yet is scanned again
// from its start once more of the file has been read.
struct RunSkip {
    io::LineSource& source;
    // The run's text, where it reaches over a refill of the buffer: the bytes before it.
    std::string& spill;
    int count;
    const Byte* end = nullptr;   // the LF after the unread bytes
    const Byte* line = nullptr;  // the current line's first byte
    const Byte* kept = nullptr;  // the first byte of the run's text not yet spilled
    SkippedText ended_text;      // the text of the run once it has ended
    Progress at_line_start;
    ValueShape shape;
    // Values of varying widths miss every shape, and each miss costs a check and a new
    // shape: after a few misses in a row the shape rests for a while.
    int misses = 0;
    int resting = 0;

    const Byte* cursor = nullptr;  // the next byte to read
    Progress tally;
    // The check of rows, if any, and where it is tried again after it could not decide.
    const RowCheckKernel check;
    const Byte* check_from = nullptr;
    // The rows of the record after this one that the check may take to their end while it
    // takes this one, and where it ended them: ends[0] is this row's, and the rows it took
    // after it are ends[1] to ends[rows_taken].
    int more_rows = 0;
    std::span<RowEnd> ends;
    int rows_taken = 0;

    RunSkip(io::LineSource& source_, std::string& spill_, int count_, RowCheckKernel check_, std::span<RowEnd> ends_)
        : source(source_), spill(spill_), count(count_), check(check_), ends(ends_) {}

    const Byte* at(std::size_t offset) const { return reinterpret_cast<const Byte*>(source.data()) + offset; }
    std::size_t offset_of(const Byte* p) const { return std::size_t(p - reinterpret_cast<const Byte*>(source.data())); }

    void spill_to(const Byte* p) {
        if (p != kept) spill.append(reinterpret_cast<const char*>(kept), std::size_t(p - kept));
        kept = p;
    }

    // The run's text ends at p: in the buffer, unless some of it was spilled.
    void end_text(const Byte* p) {
        if (spill.empty()) {
            ended_text = {{reinterpret_cast<const char*>(kept), std::size_t(p - kept)}, true};
        } else {
            spill_to(p);
            ended_text = {spill, false};
        }
    }

    // Keeps what the run has used before p, then reads more of the file behind p.
    void read_more_from(const Byte* p) {
        spill_to(p);
        source.pass_to(offset_of(p));
        io::read_more(source);
        end = at(source.unread_end());
        kept = at(source.unread_begin());
        check_from = nullptr;
    }

    LineEnd line_end_at(const Byte* p) const {
        // A CR ends the line only just before its LF; the LF at end ends the file's last
        // line, and a CR just before it is the line's own, or both are undecided while the
        // file goes on.
        if (*p == '\n' ? p < end : p + 1 < end && p[1] == '\n') return LineEnd::here;
        if (p + 1 < end) return LineEnd::ordinary;
        if (!source.exhausted()) return LineEnd::undecided;
        return p == end ? LineEnd::here : LineEnd::ordinary;
    }

    // The first byte after the line end at p.
    const Byte* after_line_end(const Byte* p) const {
        const Byte* next = p + (*p == '\r' ? 2 : 1);
        return next > end ? end : next;
    }

    // Starts the next line at p, the byte after a line end; false at the end of the file.
    bool start_line(const Byte* p, Progress progress) {
        if (p == end) {
            if (source.exhausted()) return false;
            read_more_from(p);
            p = at(source.unread_begin());
            if (p == end) return false;
        }
        source.count_line();
        line = p;
        at_line_start = progress;
        return true;
    }

    // Reads more of the file, to scan the current line again from its start.
    const Byte* rescan_line() {
        read_more_from(line);
        line = at(source.unread_begin());
        return line;
    }

    // The run ends at p, and the line after its line starts at next_line (none when not
    // found yet): the bytes used are its text, and the rest of the line is passed over.
    bool finish_before(const Byte* p, const Byte* next_line, bool every_value) {
        if (next_line == nullptr) return finish(p, every_value);
        end_text(p);
        source.pass_to(offset_of(next_line));
        return every_value;
    }

    // A row the check took to its end after the run before it: its text, its lines.
    bool take_checked_row(int taken) {
        const RowEnd& row = ends[std::size_t(taken)];
        kept = ends[std::size_t(taken) - 1].next_line;
        source.count_line();
        source.count_lines(row.lines);
        return finish_before(row.end, row.next_line, row.every_value);
    }

    // The run ends at p: the bytes used are its text, and the rest of the line is passed over.
    bool finish(const Byte* p, bool every_value) {
        end_text(p);
        for (;;) {
            const void* found = std::memchr(p, '\n', std::size_t(end - p));
            if (found != nullptr) {
                source.pass_to(offset_of(static_cast<const Byte*>(found)) + 1);
                return every_value;
            }
            source.pass_to(source.unread_end());
            if (source.exhausted()) return every_value;
            // The refill takes the text's bytes from the buffer.
            if (ended_text.in_buffer) {
                spill.assign(ended_text.text);
                ended_text = {spill, false};
            }
            io::read_more(source);
            end = at(source.unread_end());
            p = at(source.unread_begin());
        }
    }

    void learn_shape(const Byte* first, const Byte* last) {
        constexpr int misses_before_rest = 4;
        constexpr int values_at_rest = 32;
        if (resting > 0) {
            --resting;
        } else if (++misses < misses_before_rest) {
            shape.learn(first, last);
        } else {
            misses = 0;
            resting = values_at_rest;
            shape = ValueShape{};
        }
    }

    [[noreturn]] void malformed() const { io::fail_at_line(source, core::list_syntax_text); }

    // A value that the end of the buffer cuts off (after a sign, a point or an exponent
    // letter, say) is malformed only if the line really ends there.
    bool line_in_buffer() const {
        return source.exhausted() || std::memchr(line, '\n', std::size_t(end - line)) != nullptr;
    }

    // Set when the run has ended: whether it gave every value.
    using Outcome = std::optional<bool>;

    bool run() {
        end = at(source.unread_end());
        kept = at(source.unread_begin());
        if (!start_line(kept, tally)) io::fail_at_end(source);
        if (count <= 0) return finish(line, true);
        cursor = line;
        for (;;) {
            if (check != nullptr && cursor >= check_from) {
                if (const Outcome done = take_checked_rows()) return *done;
            }
            if (const Outcome done = take_next()) return *done;
        }
    }

    // As many blocks of rows as the check of rows decides.
    Outcome take_checked_rows() {
        const int more = std::min(more_rows, int(ends.size()) - 1);
        const RowCheck found = check(cursor, end, count - tally.n, tally.after_value, count, more, ends.data());
        source.count_lines(found.lines);
        if (found.rows > 0) {
            rows_taken = found.rows - 1;
            return finish_before(found.resume, ends[0].next_line, tally.every_value && found.every_value);
        }
        tally.n += int(found.values);
        tally.every_value = tally.every_value && found.every_value;
        tally.after_value = found.after_value;
        cursor = found.resume;
        if (found.finished) return finish(cursor, tally.every_value);
        // The line is scanned again from here, should its end not be in the buffer yet.
        line = cursor;
        at_line_start = tally;
        check_from = found.undecided_until;
        return {};
    }

    // The next value, null, slash or line end, read exactly.
    Outcome take_next() {
        if (resting == 0 && shape.matches(cursor)) {
            // A value of the last plain value's shape, unless more of a value follows it.
            const unsigned kind = kind_of(cursor + shape.length);
            if (separates(kind) || kind == line_end_byte) {
                cursor += shape.length;
                misses = 0;
                return end_value(kind, 1);
            }
        }
        const Byte* token = cursor;
        unsigned kind = kind_of(cursor);
        while (kind == blank_byte) kind = kind_of(++cursor);
        if (kind == line_end_byte) return take_line_end();
        if (kind == comma_byte) return take_comma();
        // Some values stay as they were; n is below count here.
        if (kind == slash_byte) return finish(cursor + 1, false);
        return take_value(token, kind);
    }

    Outcome take_line_end() {
        const LineEnd line_end = line_end_at(cursor);
        if (line_end == LineEnd::here) {
            if (!start_line(after_line_end(cursor), tally)) io::fail_at_end(source);
            cursor = line;
            return {};
        }
        if (line_end == LineEnd::undecided) return rescan();
        malformed();  // a CR inside the line where a value should start
    }

    Outcome take_comma() {
        ++cursor;
        if (tally.after_value) {
            tally.after_value = false;
            return {};
        }
        tally.every_value = false;
        if (++tally.n == count) return finish(cursor, false);
        return {};
    }

    // A value, or an r*v or r* repeat, starting at cursor after the blanks from token on.
    Outcome take_value(const Byte* token, unsigned kind) {
        const Byte* value = cursor;
        cursor = skip_number(cursor, kind);
        if (cursor == nullptr) return rescan_cut_value();
        if (kind != star_byte) {
            learn_shape(token, cursor);
            return end_value(kind, 1);
        }
        int given = 1;
        if (!repeat_count(value, cursor, given)) malformed();
        kind = kind_of(++cursor);
        // r* alone stands for r nulls; r*v for r values v.
        bool nulls = separates(kind);
        if (kind == line_end_byte) {
            const LineEnd line_end = line_end_at(cursor);
            if (line_end == LineEnd::undecided) return rescan();
            nulls = line_end == LineEnd::here;
        }
        if (nulls) {
            tally.every_value = false;
        } else {
            cursor = skip_number(cursor, kind);
            if (cursor == nullptr) return rescan_cut_value();
        }
        return end_value(kind, given);
    }

    // After a value (or a repeat giving given values) at cursor, whose next byte is of kind.
    Outcome end_value(unsigned kind, int given) {
        // What follows a value must end it.
        if (!separates(kind)) {
            if (kind != line_end_byte) malformed();
            const LineEnd line_end = line_end_at(cursor);
            if (line_end == LineEnd::ordinary) malformed();
            if (line_end == LineEnd::undecided) return rescan();
        }
        // A repeat gives no more values than the run has left.
        tally.n = given == 1 || given < count - tally.n ? tally.n + given : count;
        if (tally.n == count) return finish(cursor, tally.every_value);
        if (kind == comma_byte) {
            ++cursor;
            tally.after_value = false;
        } else {
            tally.after_value = true;
        }
        return {};
    }

    // The current line is scanned again from its start once more of the file is read.
    Outcome rescan() {
        cursor = rescan_line();
        tally = at_line_start;
        return {};
    }

    // A value cut off by the end of the buffer.
    Outcome rescan_cut_value() {
        if (line_in_buffer()) malformed();
        return rescan();
    }
};

}  // namespace

bool skip_real_run(io::LineSource& source, int count, std::string& text) {
    static const RowCheckKernel chosen = chosen_row_check();
    return skip_real_run(source, count, text, chosen);
}

bool skip_real_run(io::LineSource& source, int count, std::string& text, RowCheckKernel check) {
    std::string spill;
    std::array<RowEnd, 1> ends{};
    RunSkip skip(source, spill, count, check, ends);
    const bool every_value = skip.run();
    text.append(skip.ended_text.text);
    text.push_back('\n');
    return every_value;
}

RowTexts::~RowTexts() {
    if (watched_ != nullptr) io::let_go_views(*watched_, *this);
}

void RowTexts::resize(std::size_t rows) {
    views_.resize(rows);
    copies_.resize(rows);
}

void RowTexts::clear() {
    for (std::size_t row = 0; row < views_.size(); ++row) clear(row);
}

// The source is about to refill its buffer, or to go.
void RowTexts::keep_viewed_bytes() {
    for (std::size_t row = 0; row < views_.size(); ++row) {
        if (views_[row].data() != nullptr) keep(row, views_[row]);
    }
}

void RowTexts::watch(io::LineSource& source) {
    if (watched_ == &source) return;
    if (watched_ != nullptr) {
        keep_viewed_bytes();
        io::let_go_views(*watched_, *this);
    }
    io::hold_views(source, *this);
    watched_ = &source;
}

void skip_real_rows(io::LineSource& source, int rows, int count, RowSkipRoom& room, RowTexts& texts,
                    const SkippedRowDone& row_done) {
    static const RowCheckKernel chosen = chosen_row_check();
    skip_real_rows(source, rows, count, room, texts, row_done, chosen);
}

void skip_real_rows(io::LineSource& source, int rows, int count, RowSkipRoom& room, RowTexts& texts,
                    const SkippedRowDone& row_done, RowCheckKernel check) {
    texts.watch(source);
    // One skip for the whole record: what it learnt of the values' shape serves every row.
    RunSkip skip(source, room.spill, count, check, room.ends);
    const auto done = [&](int row, bool every_value) {
        if (every_value && skip.ended_text.in_buffer) {
            texts.view(std::size_t(row), skip.ended_text.text);
        } else {
            row_done(row, every_value, skip.ended_text);
        }
    };
    for (int row = 0; row < rows;) {
        room.spill.clear();
        skip.tally = Progress{};
        skip.check_from = nullptr;
        skip.more_rows = rows - row - 1;
        skip.rows_taken = 0;
        done(row++, skip.run());
        // The rows the check took whole after it. One that gave every value and whose last
        // line the check ended, as nearly all do, is a view straight away, and the source
        // is moved past it only when the next read needs it.
        const RowEnd* ended = nullptr;
        long lines = 0;  // those of the rows made views, not yet counted
        const int rows_taken = skip.rows_taken;
        for (int taken = 1; taken <= rows_taken; ++taken, ++row) {
            const RowEnd& before = room.ends[std::size_t(taken) - 1];
            const RowEnd& taken_row = room.ends[std::size_t(taken)];
            if (taken_row.every_value && taken_row.next_line != nullptr) {
                texts.view(std::size_t(row), {reinterpret_cast<const char*>(before.next_line),
                                              std::size_t(taken_row.end - before.next_line)});
                lines += taken_row.lines + 1;
                ended = &taken_row;
                continue;
            }
            source.count_lines(std::exchange(lines, 0));
            ended = nullptr;
            room.spill.clear();
            done(row, skip.take_checked_row(taken));
        }
        source.count_lines(lines);
        if (ended != nullptr) source.pass_to(skip.offset_of(ended->next_line));
    }
}

}  // namespace stationspec::scan
