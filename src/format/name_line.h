#pragma once
// File names as the dialogue holds them: fixed fields of 30 characters, blank padded.
#include <array>
#include <string_view>

#include "io/line_source.h"

namespace stationspec::format {

inline constexpr int name_length = 30;
using FixedName = std::array<char, name_length>;

FixedName make_name(std::string_view text);  // padded with blanks, or cut, to 30 characters

// The next line's first 30 characters, blank padded, the rest of it passed over unread
// however long; the end of the source ends the run.
FixedName read_name_line(io::LineSource& source);

// The file a name stands for: its characters without leading and trailing blanks.
std::string_view file_name_of(const FixedName& name);

inline std::string_view view_of(const FixedName& name) { return {name.data(), name.size()}; }

}  // namespace stationspec::format
