#pragma once
// A name or a value as a message shows it: between double quotes, as typed.
#include <string>
#include <string_view>

namespace stationspec::text {

inline std::string in_quotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

}  // namespace stationspec::text
