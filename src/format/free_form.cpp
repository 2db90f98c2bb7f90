#include "format/free_form.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/failure.h"
#include "format/characters.h"
#include "scan/row_check_classes.h"

namespace stationspec::format {

namespace {

inline bool is_blank(char c) { return scan::class_of(std::uint8_t(c)) == scan::ByteClass::blank; }
inline bool ends_value(char c) {
    const scan::ByteClass of = scan::class_of(std::uint8_t(c));
    return of == scan::ByteClass::blank || of == scan::ByteClass::comma || of == scan::ByteClass::slash;
}

// A numeric value scanned in place: [sign] digits [. digits] [E|D|Q [sign] digits].
struct Scanned {
    const char* signed_text = nullptr;    // the value's first character
    const char* unsigned_text = nullptr;  // the first character after the sign
    const char* end = nullptr;            // the first character after the value
    std::uint64_t mantissa = 0;           // the significant digits as an integer, when no more than 19
    long long significant = 0;            // count of significant digits (leading zeros not counted)
    long long fraction_digits = 0;
    long long exponent = 0;  // the written exponent, saturated far beyond any float's range
    bool negative = false;
    bool has_point = false;
    bool has_exponent = false;
    bool fortran_letter = false;  // D or Q, which std::from_chars does not know

    bool integer_form() const { return !has_point && !has_exponent; }
    bool mantissa_exact() const { return significant <= 19; }
    // The value is the digits times 10^power10, whether or not every digit fits the mantissa.
    long long power10() const { return exponent - fraction_digits; }
};

// Scans the value starting at p (p < e); false when no value of that shape starts there.
// The caller checks what follows it.
inline bool scan_number(const char* p, const char* e, Scanned& s) {
    s.signed_text = p;
    if (*p == '+' || *p == '-') {
        s.negative = *p == '-';
        ++p;
    }
    s.unsigned_text = p;
    // Leading zeros are not significant; beyond 19 significant digits the mantissa wraps
    // and only the digit counts are used.
    const char* digits = p;
    while (p < e && *p == '0') ++p;
    const char* first_significant = p;
    std::uint64_t mantissa = 0;
    for (; p < e && is_digit(*p); ++p) mantissa = mantissa * 10 + unsigned(*p - '0');
    long long written_digits = p - digits;
    s.significant = p - first_significant;
    if (p < e && *p == '.') {
        s.has_point = true;
        const char* fraction = ++p;
        if (s.significant == 0) {
            while (p < e && *p == '0') ++p;
        }
        const char* significant_fraction = p;
        for (; p < e && is_digit(*p); ++p) mantissa = mantissa * 10 + unsigned(*p - '0');
        s.fraction_digits = p - fraction;
        s.significant += p - significant_fraction;
        written_digits += s.fraction_digits;
    }
    s.mantissa = mantissa;
    if (written_digits == 0) return false;
    if (p < e && is_exponent_letter(*p)) {
        s.has_exponent = true;
        s.fortran_letter = *p != 'E' && *p != 'e';
        ++p;
        bool negative_exponent = false;
        if (p < e && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        if (p == e || !is_digit(*p)) return false;
        long long exponent = 0;
        for (; p < e && is_digit(*p); ++p) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        s.exponent = negative_exponent ? -exponent : exponent;
    }
    s.end = p;
    return true;
}

// Powers of ten that single precision holds exactly (5^10 < 2^24).
constexpr float exact_powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The text handed to std::from_chars: the value after its sign, with a D or Q exponent
// written as E. Short values are copied to the stack; only absurdly long ones allocate.
template <typename Number>
std::from_chars_result convert_text(const Scanned& s, Number& value) {
    if (!s.fortran_letter) return std::from_chars(s.unsigned_text, s.end, value);
    std::size_t length = std::size_t(s.end - s.unsigned_text);
    char local[96];
    std::string long_copy;
    char* copy = local;
    if (length > sizeof local) {
        long_copy.assign(s.unsigned_text, length);
        copy = long_copy.data();
    } else {
        std::memcpy(local, s.unsigned_text, length);
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (is_exponent_letter(copy[i])) copy[i] = 'e';
    }
    auto result = std::from_chars(copy, copy + length, value);
    return {s.unsigned_text + (result.ptr - copy), result.ec};
}

// A value beyond the range of the type: true when it is too large, false when it is so
// small that it rounds to zero.
bool beyond_largest(const Scanned& s) { return s.significant + s.power10() > 0; }

float converted_real(const Scanned& s);

// The value correctly rounded to single precision, converted straight from the decimal.
inline float real_value(const Scanned& s) {
    if (s.significant == 0) return s.negative ? -0.0f : 0.0f;
    long long power = s.power10();
    if (s.significant <= 8 && s.mantissa < (std::uint64_t(1) << 24) && power >= -10 && power <= 10) {
        // Both operands are exact in single precision, so the one single-precision
        // operation rounds the decimal's exact value correctly.
        float digits = float(s.mantissa);
        float magnitude = power < 0 ? digits / exact_powers[-power] : digits * exact_powers[power];
        return s.negative ? -magnitude : magnitude;
    }
    return converted_real(s);
}

// real_value's general conversion, apart from the common values' quick one so that the
// read of those stays small enough to be taken in line.
[[gnu::noinline]] float converted_real(const Scanned& s) {
    float magnitude = 0.0f;
    auto result = convert_text(s, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = beyond_largest(s) ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return s.negative ? -magnitude : magnitude;
}

// The commonest real of a spectrum's rows, read in one pass where it has the shape the
// quick conversion of real_value takes: [sign] digits [. digits] [E|e [sign] digits], at
// most 8 significant digits making less than 2^24, the power of ten from -10 to 10, and
// a separator, a slash or the line's end after it. Gives what scan_number and real_value
// give for it; false for anything else (a repeat, a D or Q exponent, more digits), which
// scan_number then reads from the same place.
inline bool quick_real(const char* p, const char* e, float& value, const char*& end) {
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    const char* const digits = p;
    while (p < e && *p == '0') ++p;
    std::uint32_t mantissa = 0;
    int significant = 0;
    for (; p < e && is_digit(*p); ++p) {
        if (++significant > 8) return false;
        mantissa = mantissa * 10 + unsigned(*p - '0');
    }
    long long written = p - digits;
    int fraction_digits = 0;
    if (p < e && *p == '.') {
        const char* const fraction = ++p;
        if (significant == 0) {
            while (p < e && *p == '0') ++p;
        }
        for (; p < e && is_digit(*p); ++p) {
            if (++significant > 8) return false;
            mantissa = mantissa * 10 + unsigned(*p - '0');
        }
        fraction_digits = int(p - fraction);
        written += fraction_digits;
    }
    if (written == 0) return false;
    int exponent = 0;
    if (p < e && (*p == 'E' || *p == 'e')) {
        ++p;
        bool negative_exponent = false;
        if (p < e && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        const char* const exponent_digits = p;
        for (; p < e && is_digit(*p) && p - exponent_digits < 3; ++p) exponent = exponent * 10 + (*p - '0');
        if (p == exponent_digits || (p < e && is_digit(*p))) return false;
        if (negative_exponent) exponent = -exponent;
    } else if (p < e && is_exponent_letter(*p)) {
        return false;
    }
    if (p < e && !ends_value(*p)) return false;
    if (significant == 0) {
        value = negative ? -0.0f : 0.0f;
    } else {
        const int power = exponent - fraction_digits;
        if (mantissa >= (std::uint32_t(1) << 24) || power < -10 || power > 10) return false;
        const float magnitude =
            power < 0 ? float(mantissa) / exact_powers[-power] : float(mantissa) * exact_powers[power];
        value = negative ? -magnitude : magnitude;
    }
    end = p;
    return true;
}

// Masks of a word's bytes below byte k.
constexpr std::array<std::uint64_t, 8> bytes_below = [] {
    std::array<std::uint64_t, 8> masks{};
    for (std::size_t k = 0; k < masks.size(); ++k) masks[k] = (std::uint64_t(1) << (8 * k)) - 1;
    return masks;
}();

// The number of eight digit values, one a byte, the first in the lowest: summed in pairs,
// fours and eights.
inline std::uint32_t eight_digits_value(std::uint64_t digits) {
    digits = digits * 10 + (digits >> 8);
    return std::uint32_t((((digits & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
                          (((digits >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
                         32);
}

// The digits of a real written with a point and at most seven digits, read as the eight
// bytes that hold it: [sign] digits . digits, then a separator, a slash or the line's end
// within those bytes. The commonest value of a spectrum's rows ("0.00036,"), converted
// as quick_real converts it (the digits as an integer over an exact power of ten); false
// for anything else, which quick_real then reads from the same place. Near the line's
// end the eight bytes are the line's last, shifted, with blanks for those past its end
// (the caller tells a cut line's end from a separator); a line shorter than eight
// bytes is left to quick_real. p < e.
inline bool word_real(const char* p, const char* e, const char* line, float& value, const char*& end) {
    if constexpr (std::endian::native != std::endian::little) return false;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    constexpr std::uint64_t ones = 0x0101010101010101u;
    std::uint64_t bytes = 0;
    const char* text = p;  // the eight bytes read
    char near_end[8];
    if (e - p >= 8) {
        std::memcpy(&bytes, p, 8);
    } else {
        if (p == e || e - line < 8) return false;
        std::memcpy(&bytes, e - 8, 8);
        const int past = 8 - int(e - p);
        bytes = (bytes >> (8 * past)) | ((ones * ' ') << (8 * (8 - past)));
        std::memcpy(near_end, &bytes, 8);
        text = near_end;
    }
    // Each byte's value as a digit, and the high bit of each byte that is no digit: the
    // sums stay within their bytes, so no byte's test disturbs another's.
    const std::uint64_t digits = bytes ^ (ones * '0');
    std::uint64_t no_digit = ((((digits & (ones * 0x7F)) + ones * (0x7F - 9)) | digits) & (ones * 0x80));
    if (no_digit == 0) return false;
    const int point = std::countr_zero(no_digit) / 8;
    if (text[point] != '.') return false;
    no_digit &= no_digit - 1;
    if (no_digit == 0) return false;
    const int stop = std::countr_zero(no_digit) / 8;
    if (stop == 1 || !ends_value(text[stop])) return false;  // a point alone
    // The digits moved up until the last is the highest byte (what stood past it falls
    // out), then those before the point moved up over it, a zero coming in below; then
    // summed in pairs, fours and eights.
    std::uint64_t number = digits << (8 * (8 - stop));
    const std::uint64_t below = bytes_below[std::size_t(point + 8 - stop)];
    number = (number & ~((below << 8) | 0xFF)) | ((number & below) << 8);
    const float magnitude = float(eight_digits_value(number)) / exact_powers[stop - point - 1];
    value = negative ? -magnitude : magnitude;
    end = p + stop;
    return true;
}

#if defined(__SSE2__)
// The blanks before a value, the comma among them when one may separate (after a value),
// and a real of word_real's shape, taken from sixteen bytes at once (p + 16 <= e): each
// class of byte as a bit mask, the value's parts found on the masks. Gives what the
// byte-by-byte loop and word_real give there; false where anything else comes first (a
// sign, a null, a longer value, nothing but blanks to the line's end), and the caller
// then takes the same bytes one by one. The line has `left` bytes from p on; where they
// are fewer than sixteen, the bytes past its end must be readable (lines kept in one
// block of memory), and its end separates as a blank does.
inline bool sixteen_bytes_real(const char* p, std::ptrdiff_t left, bool after_value, float& value, const char*& end) {
    if constexpr (std::endian::native != std::endian::little) return false;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask_of = [&](char c) { return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)))); };
    const unsigned in_line = left >= 16 ? 0xFFFFu : (1u << left) - 1;
    const unsigned blank = (mask_of(' ') | mask_of('\t') | ~in_line) & 0xFFFFu;
    const unsigned comma = mask_of(',') & in_line;
    const unsigned digit = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1))))) &
                           in_line;
    constexpr unsigned past = 1u << 16;  // stops a search at the sixteenth byte
    unsigned start = unsigned(std::countr_zero(~blank | past));
    if (((comma >> start) & 1) != 0) {
        if (!after_value) return false;
        start = unsigned(std::countr_zero((~blank & ~((2u << start) - 1)) | past));
    }
    if (start >= 16) return false;
    const unsigned point = start + unsigned(std::countr_zero(~(digit >> start)));
    if (point >= 16 || point >= left || p[point] != '.') return false;
    const unsigned stop = point + 1 + unsigned(std::countr_zero(~(digit >> (point + 1))));
    const unsigned written = stop - start - 1;
    if (written == 0 || written > 7 || stop >= 16) return false;
    if ((((blank | comma | (mask_of('/') & in_line)) >> stop) & 1) == 0) return false;
    // The value's eight bytes: from p, or ending at its last digit where it lies further on.
    const unsigned base = stop >= 8 ? stop - 8 : 0;
    constexpr std::uint64_t ones = 0x0101010101010101u;
    std::uint64_t word = 0;
    std::memcpy(&word, p + base, 8);
    const unsigned shift = 8 - (stop - base);
    std::uint64_t number = (word ^ (ones * '0')) << (8 * shift);
    number &= ~bytes_below[start - base + shift];
    const std::uint64_t below = bytes_below[point - base + shift];
    number = (number & ~((below << 8) | 0xFF)) | ((number & below) << 8);
    value = float(eight_digits_value(number)) / exact_powers[stop - point - 1];
    end = p + stop;
    return true;
}
#endif

// An integer item's value; false when it does not fit 32 bits.
bool integer_value(const Scanned& s, std::int32_t& value) {
    if (s.integer_form()) {
        if (!s.mantissa_exact()) return false;
        std::uint64_t limit = s.negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
        if (s.mantissa > limit) return false;
        value = std::int32_t(s.negative ? -std::int64_t(s.mantissa) : std::int64_t(s.mantissa));
        return true;
    }
    // A value written as a real is converted as a real and truncated toward zero.
    double magnitude = 0.0;
    auto result = convert_text(s, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        if (beyond_largest(s)) return false;
        magnitude = 0.0;
    }
    double whole = std::trunc(s.negative ? -magnitude : magnitude);
    if (whole < -2147483648.0 || whole > 2147483647.0) return false;
    value = std::int32_t(whole);
    return true;
}

// Stores the value into element n of the item; false when it does not fit an integer item.
[[gnu::always_inline]] inline bool store(const FreeFormItem& item, int n, const Scanned& s) {
    if (item.reals != nullptr) {
        item.reals[n] = real_value(s);
        return true;
    }
    return integer_value(s, item.integers[n]);
}

// The lines of a spectrum file or of the console.
struct SourceLines {
    io::LineSource& source;
    bool next(std::string_view& line) { return io::next_line(source, line); }
    bool goes_on() const { return source.line_goes_on(); }
    // How far past the line's start memory may be read: to its end.
    static const char* readable_end(std::string_view line) { return line.data() + line.size(); }
};

// Lines kept in memory, split as a line source splits them.
struct MemoryLines {
    TextLines& lines;
    bool next(std::string_view& line) {
        if (lines.at >= lines.text.size()) return false;
        const std::string_view rest = lines.text.substr(lines.at);
        std::size_t length = rest.find('\n');
        if (length == std::string_view::npos) {
            length = rest.size();
            lines.at = lines.text.size();
        } else {
            lines.at += length + 1;
            if (length > 0 && rest[length - 1] == '\r') --length;
        }
        line = rest.substr(0, length);
        return true;
    }
    static bool goes_on() { return false; }
    // The lines are one block: the ones after this one may be read too.
    const char* readable_end(std::string_view) const { return lines.text.data() + lines.text.size(); }
};

// The characters of the current line not yet read. When the line is only the first part
// of a longer one (cut), its end is no separator: what stands there may go on past it.
struct LineRest {
    const char* p = nullptr;
    const char* e = nullptr;
    bool cut = false;
    const char* line = nullptr;      // the line's first character
    const char* readable = nullptr;  // how far memory may be read, e or beyond

    bool cut_at(const char* q) const { return cut && q == e; }
};

template <typename Lines>
LineRest rest_of(const Lines& lines, std::string_view line) {
    return {line.data(), line.data() + line.size(), lines.goes_on(), line.data(), lines.readable_end(line)};
}

enum class Reached { character, end_of_input, cut };

// Passes over blanks and the ends of lines, which separate alike, to the next character
// that is not a blank.
template <typename Lines>
Reached reach_next_character(Lines& lines, LineRest& rest) {
    for (;;) {
        while (rest.p < rest.e && is_blank(*rest.p)) ++rest.p;
        if (rest.p < rest.e) return Reached::character;
        if (rest.cut) return Reached::cut;
        std::string_view line;
        if (!lines.next(line)) return Reached::end_of_input;
        rest = rest_of(lines, line);
    }
}

// An r*v or r* form that still has values to give, possibly to the items that follow.
struct PendingRepeat {
    long long left = 0;
    bool is_null = false;
    Scanned value;
};

// The rest of an r* form whose count was scanned and whose star q points at: r is
// unsigned digits from 1 to the largest 32-bit integer, and a separator or the line's end
// right after the star makes it r nulls. Leaves q after the form; false when malformed.
bool scan_repeat(const Scanned& count, const char*& q, const char* e, PendingRepeat& repeat) {
    if (count.signed_text != count.unsigned_text || !count.integer_form() || !count.mantissa_exact() ||
        count.mantissa == 0 || count.mantissa > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    repeat.left = static_cast<long long>(count.mantissa);
    ++q;
    if (q == e || ends_value(*q)) {
        repeat.is_null = true;
        return true;
    }
    repeat.value = Scanned{};
    if (!scan_number(q, e, repeat.value)) return false;
    q = repeat.value.end;
    if (q < e && !ends_value(*q)) return false;
    repeat.is_null = false;
    return true;
}

// Gives elements n, n + 1, ... of the item as many of the repeat's values as it has room
// for; a null leaves them as they were. False when a value does not fit the item.
bool give_repeated(const FreeFormItem& item, int& n, PendingRepeat& repeat) {
    const long long given = std::min<long long>(repeat.left, item.count - n);
    if (!repeat.is_null) {
        for (long long r = 0; r < given; ++r) {
            if (!store(item, n + int(r), repeat.value)) return false;
        }
    }
    n += int(given);
    repeat.left -= given;
    return true;
}

// One free-form read; a failure is returned at once, before any further line is taken,
// so that the source still names the line it happened on. A read that needs more of a cut
// line than its part holds comes back malformed, on that line.
template <bool quick_rows = true, typename Lines>
ReadOutcome read_items(Lines& lines, std::span<const FreeFormItem> items) {
    std::string_view line;
    if (!lines.next(line)) return ReadOutcome::end_of_file;
    LineRest rest = rest_of(lines, line);

    // Whether the last thing read was a value (or an r* null): a comma then only
    // separates, while a comma at the start of the read or after another comma is a null.
    bool after_value = false;
    PendingRepeat repeat;

    for (const FreeFormItem& item : items) {
        int n = 0;
        while (n < item.count) {
            if (repeat.left > 0) {
                if (!give_repeated(item, n, repeat)) return ReadOutcome::malformed;
                continue;
            }
            if (quick_rows && item.reals != nullptr) {
                // The reals of a row, the separators between them and the ends of lines, as
                // long as they come in the commonest shape; anything else goes the general way
                // below.
                while (n < item.count) {
                    const char* p = rest.p;
                    const char* const e = rest.e;
                    float* const reals = item.reals;
                    int k = n;
                    bool after = after_value;
                    for (;;) {
#if defined(__SSE2__)
                        if (rest.readable - p >= 16) {
                            float value = 0.0f;
                            const char* q = nullptr;
                            if (sixteen_bytes_real(p, e - p, after, value, q)) {
                                reals[k] = value;
                                p = q;
                                after = true;
                                if (++k == item.count) break;
                                continue;
                            }
                        }
#endif
                        while (p < e && is_blank(*p)) ++p;
                        if (p == e) break;
                        if (*p == ',' && after) {
                            ++p;
                            after = false;
                            continue;
                        }
                        const char* q = nullptr;
                        float value = 0.0f;
                        if (!word_real(p, e, rest.line, value, q) || rest.cut_at(q)) break;
                        reals[k] = value;
                        p = q;
                        after = true;
                        if (++k == item.count) break;
                    }
                    rest.p = p;
                    n = k;
                    after_value = after;
                    if (p != e || rest.cut || n == item.count) break;
                    std::string_view next_line;
                    if (!lines.next(next_line)) return ReadOutcome::end_of_file;
                    rest = rest_of(lines, next_line);
                }
                if (n == item.count) break;
            }
            const Reached reached = reach_next_character(lines, rest);
            if (reached == Reached::end_of_input) return ReadOutcome::end_of_file;
            if (reached == Reached::cut) return ReadOutcome::malformed;
            const char c = *rest.p;
            if (c == ',') {
                ++rest.p;
                if (after_value) {
                    after_value = false;
                } else {
                    ++n;  // a null value: the element keeps what it held
                }
                continue;
            }
            if (c == '/') return ReadOutcome::read;  // the elements not yet filled keep their values

            if (item.reals != nullptr) {
                float value = 0.0f;
                const char* q = nullptr;
                if (quick_real(rest.p, rest.e, value, q)) {
                    if (rest.cut_at(q)) return ReadOutcome::malformed;
                    item.reals[n] = value;
                    ++n;
                    rest.p = q;
                    after_value = true;
                    continue;
                }
            }
            Scanned s;
            if (!scan_number(rest.p, rest.e, s)) return ReadOutcome::malformed;
            const char* q = s.end;
            if (rest.cut_at(q)) return ReadOutcome::malformed;
            if (q < rest.e && *q == '*') {
                if (!scan_repeat(s, q, rest.e, repeat) || rest.cut_at(q)) return ReadOutcome::malformed;
            } else {
                if (q < rest.e && !ends_value(*q)) return ReadOutcome::malformed;
                if (!store(item, n, s)) return ReadOutcome::malformed;
                ++n;
            }
            rest.p = q;
            after_value = true;
        }
    }
    // The rest of the last line is not read; the next read starts on the following line.
    return ReadOutcome::read;
}

}  // namespace

ReadOutcome read_free_form(io::LineSource& source, std::span<const FreeFormItem> items, unsigned takes) {
    SourceLines lines{source};
    const ReadOutcome outcome = read_items(lines, items);
    // A read never goes beyond a cut line, so a read that failed on one failed for want
    // of the line's rest, or on text no line of a spectrum file or an answer holds.
    if (outcome != ReadOutcome::read && source.line_goes_on()) io::fail_at_line(source, io::long_line_text);
    io::pass_line_rest(source);
    if (outcome == ReadOutcome::end_of_file && (takes & takes_end_of_file) == 0) io::fail_at_end(source);
    if (outcome == ReadOutcome::malformed && (takes & takes_malformed) == 0)
        io::fail_at_line(source, core::list_syntax_text);
    return outcome;
}

ReadOutcome read_free_form(TextLines& lines, std::span<const FreeFormItem> items) {
    MemoryLines memory{lines};
    return read_items(memory, items);
}

ReadOutcome read_free_form_plain(TextLines& lines, std::span<const FreeFormItem> items) {
    MemoryLines memory{lines};
    return read_items<false>(memory, items);
}

}  // namespace stationspec::format
