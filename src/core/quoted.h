#pragma once
// A name or a value as a message shows it: between double quotes, as typed.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace stationspec::core {

// A name or value longer than this is shown by its start and its end: a message that
// echoes a name of megabytes says nothing more for it.
inline constexpr std::size_t longest_shown = 300;

// The text as it is, or its first and last longest_shown / 2 characters with "..." between.
inline std::string shortened(std::string_view text) {
    if (text.size() <= longest_shown) return std::string(text);
    constexpr std::size_t kept = longest_shown / 2;
    std::string shown(text.substr(0, kept));
    shown += "...";
    shown += text.substr(text.size() - kept);
    return shown;
}

inline std::string in_quotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(std::min(text.size(), longest_shown + 3) + 2);
    quoted.push_back('"');
    quoted.append(shortened(text));
    quoted.push_back('"');
    return quoted;
}

}  // namespace stationspec::core
