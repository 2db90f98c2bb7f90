#include "format/columns.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/failure.h"
#include "format/characters.h"

namespace stationspec::format {

namespace {

// The next field of width columns from column (0-based) on. Columns beyond the line's end
// are blanks; a comma inside the field ends it, and the next field begins after the comma.
std::string_view take_field(std::string_view line, std::size_t& column, int width) {
    std::size_t start = column;
    std::size_t limit = start + std::size_t(width);
    column = limit;
    if (start >= line.size()) return {};
    std::string_view field = line.substr(start, std::min(limit, line.size()) - start);
    std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) {
        field = field.substr(0, comma);
        column = start + comma + 1;
    }
    return field;
}

// Iw: an optional sign and digits; blanks anywhere are ignored and a blank field is 0.
bool integer_field(std::string_view field, std::int32_t& value) {
    bool negative = false;
    bool signed_already = false;
    int digits = 0;
    std::int64_t magnitude = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !signed_already && digits == 0) {
            negative = c == '-';
            signed_already = true;
        } else if (is_digit(c)) {
            ++digits;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > (std::int64_t(1) << 31)) return false;
        } else {
            return false;
        }
    }
    if (digits == 0) {
        if (signed_already) return false;
        value = 0;
        return true;
    }
    if (negative) magnitude = -magnitude;
    if (magnitude > 2147483647 || magnitude < -2147483648LL) return false;
    value = std::int32_t(magnitude);
    return true;
}

// The characters of a field, blanks passed over wherever they stand.
struct FieldCharacters {
    std::string_view field;
    std::size_t at = 0;

    // The next character that is not a blank; '\0' when none is left.
    char peek() {
        while (at < field.size() && field[at] == ' ') ++at;
        return at < field.size() ? field[at] : '\0';
    }
    // Whether the field is used up; meaningful after peek().
    bool ended() const { return at >= field.size(); }
};

// What the digits of a mantissa count, for the power of ten that goes with them.
struct MantissaDigits {
    long long digits = 0;
    long long fraction_digits = 0;
    long long significant = 0;  // leading zeros not counted
    bool point = false;
};

// Digits with at most one point, the digits copied to text from length on.
MantissaDigits scan_mantissa(FieldCharacters& characters, char* text, std::size_t& length) {
    MantissaDigits mantissa;
    for (char c = characters.peek(); !characters.ended(); ++characters.at, c = characters.peek()) {
        if (is_digit(c)) {
            ++mantissa.digits;
            if (mantissa.point) ++mantissa.fraction_digits;
            if (mantissa.significant > 0 || c != '0') ++mantissa.significant;
            text[length++] = c;
        } else if (c == '.' && !mantissa.point) {
            mantissa.point = true;
        } else {
            break;
        }
    }
    return mantissa;
}

// The exponent that follows a mantissa, written with E, D or Q or with its sign alone,
// and reaching to the field's end; saturated far beyond any float's range. False when
// the rest of the field is no exponent.
bool scan_exponent(FieldCharacters& characters, long long& exponent) {
    exponent = 0;
    char c = characters.peek();
    if (characters.ended()) return true;
    const bool letter = is_exponent_letter(c);
    if (!letter && c != '+' && c != '-') return false;
    if (letter) {
        ++characters.at;
        c = characters.peek();
    }
    bool negative = false;
    if (!characters.ended() && (c == '+' || c == '-')) {
        negative = c == '-';
        ++characters.at;
    }
    int exponent_digits = 0;
    for (c = characters.peek(); !characters.ended(); ++characters.at, c = characters.peek()) {
        if (!is_digit(c)) return false;
        ++exponent_digits;
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_digits == 0) return false;
    if (negative) exponent = -exponent;
    return true;
}

// "[-]digits" in text[0..length) with "e power" appended, converted once, straight to
// single precision; text has room for 22 characters more. A value too large for single
// precision does not fit the item (false); one too small rounds to zero.
bool convert_rebuilt(char* text, std::size_t length, long long power, long long significant, float& value) {
    text[length++] = 'e';
    const auto written = std::to_chars(text + length, text + length + 22, power);
    length = std::size_t(written.ptr - text);

    float converted = 0.0f;
    const auto result = std::from_chars(text, text + length, converted);
    if (result.ec == std::errc::result_out_of_range) {
        if (significant + power > 0) return false;
        converted = text[0] == '-' ? -0.0f : 0.0f;
    } else if (result.ec != std::errc{}) {
        return false;
    }
    value = converted;
    return true;
}

// Fw.d: an optional sign, digits with at most one point, and an optional exponent written
// with E, D or Q or with its sign alone. Without a point the last d digits are decimals.
// The decimal is rebuilt as "[-]digits e power" and converted once, straight to single
// precision.
bool fixed_field(std::string_view field, int decimals, float& value) {
    // The rebuilt text holds at most the field's characters and an exponent of 21 places.
    char local[96];
    std::string wide;
    char* text = local;
    if (field.size() + 24 > sizeof local) {
        wide.resize(field.size() + 24);
        text = wide.data();
    }
    std::size_t length = 0;

    FieldCharacters characters{field};
    const char c = characters.peek();
    if (characters.ended()) {
        value = 0.0f;
        return true;
    }
    if (c == '+' || c == '-') {
        if (c == '-') text[length++] = '-';
        ++characters.at;
    }
    const MantissaDigits mantissa = scan_mantissa(characters, text, length);
    if (mantissa.digits == 0) return false;
    long long exponent = 0;
    if (!scan_exponent(characters, exponent)) return false;

    const long long power = exponent - (mantissa.point ? mantissa.fraction_digits : decimals);
    return convert_rebuilt(text, length, power, mantissa.significant, value);
}

// A field that does not convert on a line that goes on past what the source holds says
// the line is none of a spectrum file's, whatever the caller takes.
ReadOutcome malformed_outcome(const io::LineSource& source, unsigned takes) {
    if (source.line_goes_on()) io::fail_at_line(source, io::long_line_text);
    if ((takes & takes_malformed) != 0) return ReadOutcome::malformed;
    io::fail_at_line(source, core::conversion_text);
}

}  // namespace

ReadOutcome read_columns(io::LineSource& source, const Layout& layout, std::span<const ColumnItem> items,
                         unsigned takes) {
    std::string_view line;
    if (!io::next_line(source, line)) {
        if ((takes & takes_end_of_file) != 0) return ReadOutcome::end_of_file;
        io::fail_at_end(source);
    }

    LayoutWalker walker{layout};
    std::size_t column = 0;
    std::size_t next_item = 0;
    while (next_item < items.size()) {
        const LayoutEntry* next = walker.next();
        if (next == nullptr) break;
        const LayoutEntry& entry = *next;
        switch (entry.kind) {
            case LayoutEntry::Kind::skip:
                column += std::size_t(entry.width);
                break;
            case LayoutEntry::Kind::integer:
            case LayoutEntry::Kind::fixed: {
                const ColumnItem& item = items[next_item++];
                std::string_view field = take_field(line, column, entry.width);
                // A field cut off by the end of a line's first part has more past it.
                if (column > line.size() && source.line_goes_on()) io::fail_at_line(source, io::long_line_text);
                bool ok = false;
                if (entry.kind == LayoutEntry::Kind::integer && item.integer != nullptr) {
                    ok = integer_field(field, *item.integer);
                } else if (entry.kind == LayoutEntry::Kind::fixed && item.real != nullptr) {
                    ok = fixed_field(field, entry.decimals, *item.real);
                } else {
                    throw std::invalid_argument("column read: an Iw field needs an integer item, Fw.d a real one");
                }
                if (!ok) return malformed_outcome(source, takes);
                break;
            }
            case LayoutEntry::Kind::text:
            case LayoutEntry::Kind::literal:
            case LayoutEntry::Kind::group_open:
            case LayoutEntry::Kind::group_close:
                throw std::invalid_argument("column read: only nX, Iw and Fw.d can be read");
        }
    }
    if (next_item < items.size()) throw std::invalid_argument("column read: more items than fields");
    io::pass_line_rest(source);
    return ReadOutcome::read;
}

}  // namespace stationspec::format
