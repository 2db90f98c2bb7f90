#pragma once
// A real as a failure message shows it: the shortest text that reads back as the same float.
#include <charconv>
#include <string>

namespace stationspec::core {

inline std::string number_text(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace stationspec::core
