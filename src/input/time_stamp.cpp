#include "input/time_stamp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace stationspec::input {

bool next_input_name(text::FixedName& input_name, core::TimeStamp new_stamp) {
    // Positions below are 0-based; the rule counts them from 1.
    const std::string_view name = text::view_of(input_name);
    const std::size_t slash = name.rfind('/');
    const std::size_t search_from = slash == std::string_view::npos ? 0 : slash + 1;
    // The dot is looked for in the first 29 characters only; without one the name is
    // treated as if its dot stood at position 30.
    std::size_t dot = name.substr(0, text::name_length - 1).find('.', search_from);
    if (dot == std::string_view::npos) dot = text::name_length - 1;

    // Eight characters end two before the dot, leaving the minute digits in place; they
    // belong to the file's own name, never to the "/" or the folder before it.
    if (dot < search_from + 10) return false;
    const std::size_t first = dot - 10;

    const std::array<char, 8> stamp_text = core::stamp_digits(new_stamp);
    std::copy(std::begin(stamp_text), std::end(stamp_text), input_name.begin() + first);
    return true;
}

}  // namespace stationspec::input
