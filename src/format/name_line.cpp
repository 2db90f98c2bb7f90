/*
 * Turns lines of input into fixed blank-padded names, and such a name back into the bare file
 * name.
 */
#include "format/name_line.h"

#include <algorithm>

namespace stationspec::format {

FixedName make_name(std::string_view text) {
    FixedName name;
    name.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
    return name;
}

FixedName read_name_line(io::LineSource& source) {
    std::string_view line;
    if (!io::next_line(source, line)) io::fail_at_end(source);
    const FixedName name = make_name(line);
    io::pass_line_rest(source);
    return name;
}

// The result is a view into name, which must outlive it; a name of blanks alone gives an empty
// view.
std::string_view file_name_of(const FixedName& name) {
    std::string_view text = view_of(name);
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace stationspec::format
