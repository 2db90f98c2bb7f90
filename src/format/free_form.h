#pragma once
// The free-form read: values separated by blanks, tabs or commas, anywhere on one or more
// lines, with null values, the slash, r*v repeats and E/D/Q exponents.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/line_source.h"

namespace stationspec::format {

enum class ReadOutcome { read, end_of_file, malformed };

// Which outcomes a caller takes itself; any other failure ends the run with a message.
enum Takes : unsigned { takes_none = 0, takes_end_of_file = 1, takes_malformed = 2 };

// The target of one or more values: count consecutive integers or reals.
struct FreeFormItem {
    std::int32_t* integers = nullptr;  // exactly one of integers and reals is set
    float* reals = nullptr;
    int count = 1;
};

inline FreeFormItem integer_item(std::int32_t& target) { return {&target, nullptr, 1}; }
inline FreeFormItem real_item(float& target) { return {nullptr, &target, 1}; }
inline FreeFormItem real_run(float* first, int count) { return {nullptr, first, count}; }

// One free-form read of the items, starting on the source's next line. A read of no
// values (all counts 0 or less) still uses up one line. The rest of the line the read ends
// on is passed over unread, however long; a read whose values do not all lie within a
// line's first longest_line characters ends the run with long_line_text, naming the line.
ReadOutcome read_free_form(io::LineSource& source, std::span<const FreeFormItem> items, unsigned takes);

// Lines held in memory, read from text[at] on and split as a line source splits a file:
// at each LF, a CR just before it not part of the line, the last line's LF optional.
struct TextLines {
    std::string_view text;
    std::size_t at = 0;
};

// The same read over lines in memory; every outcome is the caller's.
ReadOutcome read_free_form(TextLines& lines, std::span<const FreeFormItem> items);

// The same read value by value in the general way, without the quick read of a row's
// commonest values: the plain way, which the quick one is checked against.
ReadOutcome read_free_form_plain(TextLines& lines, std::span<const FreeFormItem> items);

}  // namespace stationspec::format
