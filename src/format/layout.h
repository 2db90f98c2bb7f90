#pragma once
// Record layouts as data, written in the fixed-field notation of the file formats:
// Iw, Fw.d, Aw, nX, quoted texts, repeat counts and n(...) groups, e.g.
//     constexpr Layout series = parse_layout("I4,1X,4(I2,1X),F6.2,2F6.1,F6.0");
// A layout is parsed once (at compile time where it is constexpr); readers and writers
// execute the parsed entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "format/characters.h"

namespace stationspec::format {

struct LayoutEntry {
    enum class Kind : std::uint8_t { integer, fixed, text, skip, literal, group_open, group_close };
    Kind kind = Kind::skip;
    int width = 0;             // w of Iw, Fw.d and Aw; n of nX
    int decimals = 0;          // d of Fw.d
    int repeat = 1;            // the count of a group (data entries with a count are stored as copies)
    int partner = -1;          // a group's opening and closing entries point at each other
    bool top_level = false;    // an opening not inside another group
    std::string_view literal;  // a quoted text, without its quotes
};

inline constexpr int layout_capacity = 64;
inline constexpr int pass_capacity = 96;

// One entry of a pass over the layout that writes into the line: a data field or a
// quoted text, at the column where it starts.
struct PassStep {
    std::uint8_t entry = 0;
    std::uint16_t column = 0;
};

// One pass over a layout with its groups unrolled. Each pass starts a line at its first
// column, so every entry's column is known before any item is: a writer lays fields at
// those columns without walking the groups. A pass too long for the steps is not unrolled
// (count -1) and is walked instead.
struct LayoutPass {
    std::array<PassStep, pass_capacity> steps{};
    int count = -1;
};

struct Layout {
    std::array<LayoutEntry, layout_capacity> entries{};
    int count = 0;
    // Where writing goes on when a layout runs out of fields but not of items: the opening
    // of the last top-level group, or the first entry when there is none.
    int reversion = 0;
    LayoutPass first_pass;  // from the first entry
    LayoutPass later_pass;  // from the reversion point, for every line after the first
    int line_extent = 0;    // the columns the two passes reach
};

namespace detail {

struct LayoutParser {
    std::string_view text;
    std::size_t at = 0;
    Layout layout{};
    int depth = 0;

    constexpr void skip_blanks() {
        while (at < text.size() && text[at] == ' ') ++at;
    }
    constexpr bool more() {
        skip_blanks();
        return at < text.size();
    }
    constexpr char peek() { return more() ? text[at] : '\0'; }
    constexpr int number() {
        skip_blanks();
        if (at >= text.size() || !is_digit(text[at])) throw std::invalid_argument("layout: number expected");
        int value = 0;
        while (at < text.size() && is_digit(text[at])) value = value * 10 + (text[at++] - '0');
        return value;
    }
    constexpr int add(LayoutEntry entry) {
        if (layout.count >= layout_capacity) throw std::invalid_argument("layout: too many entries");
        layout.entries[std::size_t(layout.count)] = entry;
        return layout.count++;
    }
    constexpr void item() {
        char c = peek();
        if (c == '\'' || c == '"') {
            std::size_t start = ++at;
            while (at < text.size() && text[at] != c) ++at;
            if (at >= text.size()) throw std::invalid_argument("layout: unterminated text");
            LayoutEntry entry;
            entry.kind = LayoutEntry::Kind::literal;
            entry.literal = text.substr(start, at - start);
            ++at;
            add(entry);
            return;
        }
        int repeat = 1;
        bool counted = is_digit(c);
        if (counted) repeat = number();
        if (repeat < 1) throw std::invalid_argument("layout: repeat count must be at least 1");
        c = peek();
        if (c == '(') {
            ++at;
            LayoutEntry open;
            open.kind = LayoutEntry::Kind::group_open;
            open.repeat = repeat;
            open.top_level = depth == 0;
            int opening = add(open);
            if (depth == 0) layout.reversion = opening;
            ++depth;
            list(')');
            --depth;
            if (peek() != ')') throw std::invalid_argument("layout: ')' expected");
            ++at;
            LayoutEntry close;
            close.kind = LayoutEntry::Kind::group_close;
            close.partner = opening;
            int closing = add(close);
            layout.entries[std::size_t(opening)].partner = closing;
            return;
        }
        ++at;
        LayoutEntry entry;
        switch (c) {
            case 'X':
            case 'x':
                entry.kind = LayoutEntry::Kind::skip;
                entry.width = repeat;
                add(entry);
                return;
            case 'I':
            case 'i':
                entry.kind = LayoutEntry::Kind::integer;
                entry.width = number();
                break;
            case 'A':
            case 'a':
                entry.kind = LayoutEntry::Kind::text;
                entry.width = number();
                break;
            case 'F':
            case 'f':
                entry.kind = LayoutEntry::Kind::fixed;
                entry.width = number();
                if (peek() != '.') throw std::invalid_argument("layout: '.' expected in Fw.d");
                ++at;
                entry.decimals = number();
                break;
            default:
                throw std::invalid_argument("layout: unknown descriptor");
        }
        if (entry.width < 1) throw std::invalid_argument("layout: field width must be at least 1");
        for (int n = 0; n < repeat; ++n) add(entry);
    }
    constexpr void list(char closing) {
        if (peek() == closing) throw std::invalid_argument("layout: empty list");
        item();
        while (peek() == ',') {
            ++at;
            item();
        }
    }
};

}  // namespace detail

// The group rules, for readers and writers alike: hands out a layout's field, skip and
// text entries in the order they are executed, each group's entries as many times over
// as its count; the group openings and closings themselves are never handed out.
struct LayoutWalker {
    const Layout& layout;
    int at = 0;
    std::array<int, layout_capacity> rounds_left{};  // of each open group, at its opening

    // The next entry to execute, or nullptr when the layout has run out.
    constexpr const LayoutEntry* next() {
        while (at < layout.count) {
            const LayoutEntry& entry = layout.entries[std::size_t(at)];
            if (entry.kind == LayoutEntry::Kind::group_open) {
                rounds_left[std::size_t(at)] = entry.repeat;
                ++at;
            } else if (entry.kind == LayoutEntry::Kind::group_close) {
                at = --rounds_left[std::size_t(entry.partner)] > 0 ? entry.partner + 1 : at + 1;
            } else {
                ++at;
                return &entry;
            }
        }
        return nullptr;
    }

    // Goes on from the reversion point, as writing does when the layout has run out
    // with items left.
    constexpr void revert() { at = layout.reversion; }
};

namespace detail {

// The pass a walker at `start` makes to the layout's end; columns past what a step holds
// leave it walked.
constexpr LayoutPass unrolled_pass(const Layout& layout, int start, int& extent) {
    LayoutPass pass;
    LayoutWalker walker{layout};
    walker.at = start;
    int count = 0;
    int walked = 0;
    long long column = 0;
    while (const LayoutEntry* entry = walker.next()) {
        const long long width = entry->kind == LayoutEntry::Kind::literal
                                    ? static_cast<long long>(entry->literal.size())
                                    : static_cast<long long>(entry->width);
        // Skips and repeated groups can make a pass of any length; such a pass is walked.
        if (++walked > 4 * pass_capacity) return LayoutPass{};
        if (entry->kind != LayoutEntry::Kind::skip) {
            if (count >= pass_capacity || column + width > 0xFFFF) return LayoutPass{};
            pass.steps[std::size_t(count++)] = {std::uint8_t(entry - layout.entries.data()), std::uint16_t(column)};
            if (column + width > extent) extent = int(column + width);
        }
        column += width;
    }
    pass.count = count;
    return pass;
}

}  // namespace detail

constexpr Layout parse_layout(std::string_view text) {
    detail::LayoutParser parser{text};
    parser.list('\0');
    if (parser.more()) throw std::invalid_argument("layout: unexpected text");
    Layout layout = parser.layout;
    int extent = 0;
    layout.first_pass = detail::unrolled_pass(layout, 0, extent);
    layout.later_pass = detail::unrolled_pass(layout, layout.reversion, extent);
    if (layout.first_pass.count < 0 || layout.later_pass.count < 0) {
        layout.first_pass.count = -1;
        layout.later_pass.count = -1;
    }
    layout.line_extent = extent;
    return layout;
}

}  // namespace stationspec::format
