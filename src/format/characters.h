#pragma once
// The character classes that the fixed-field and free-form readers share.

namespace stationspec::format {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letters that may open a real's exponent: E for single, D for double and Q for
// quadruple precision, in either case; all three read alike.
constexpr bool is_exponent_letter(char c) {
    return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

}  // namespace stationspec::format
