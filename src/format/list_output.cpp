#include "format/list_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "format/fixed_format.h"

namespace stationspec::format {

namespace {

constexpr int list_width = 15;
constexpr int fixed_form_width = 11;  // the fixed form is followed by 4 blanks
constexpr int significant_digits = 7;

// The decimal exponent of magnitude once it is rounded to 7 significant digits: the
// rounded value, not the value itself, decides between the two forms.
int rounded_exponent(float magnitude) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::scientific,
                                      significant_digits - 1);
    const char* e = std::find(text.data(), result.ptr, 'e');
    int exponent = 0;
    const char* digits = e + 1;
    if (*digits == '+') ++digits;
    std::from_chars(digits, result.ptr, exponent);
    return exponent;
}

}  // namespace

void format_list_real(char* field, float value) {
    if (std::isnan(value)) {
        right_justify(field, list_width, "NaN");
        return;
    }
    if (std::isinf(value)) {
        right_justify(field, list_width, value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    const float magnitude = std::fabs(value);
    // A negative zero is written as zero, without a sign.
    const bool negative = value < 0;
    std::array<char, 32> text{};
    char* at = text.data();
    if (negative) *at++ = '-';
    char* const end = text.data() + text.size();

    const int exponent = value != 0 ? rounded_exponent(magnitude) : 0;
    if (value != 0 && exponent >= -1 && exponent < significant_digits) {
        // 0.1 <= N < 10000000 after rounding to 7 significant digits: fixed form with
        // 7 - k decimals, k the digits before the point (none below 1).
        const int integer_digits = exponent >= 0 ? exponent + 1 : 0;
        const int decimals = significant_digits - integer_digits;
        at = std::to_chars(at, end, magnitude, std::chars_format::fixed, decimals).ptr;
        if (decimals == 0) *at++ = '.';
        right_justify(field, fixed_form_width, std::string_view(text.data(), std::size_t(at - text.data())));
        std::fill_n(field + fixed_form_width, list_width - fixed_form_width, ' ');
        return;
    }
    at = std::to_chars(at, end, magnitude, std::chars_format::scientific, significant_digits).ptr;
    std::replace(text.data(), at, 'e', 'E');
    right_justify(field, list_width, std::string_view(text.data(), std::size_t(at - text.data())));
}

void write_list(io::TextSink& console, std::string_view text) { io::put_console_line(console, text); }

void write_list(io::TextSink& console, float value) {
    std::array<char, list_width> field{};
    format_list_real(field.data(), value);
    io::put_line(console, std::string_view(field.data(), field.size()));
}

}  // namespace stationspec::format
