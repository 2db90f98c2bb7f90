#pragma once
// Fixed-field output: items written under a layout, line by line, exactly as the
// file formats prescribe (exact rounding, signs, asterisks, NaN and Infinity).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "io/text_sink.h"

namespace stationspec::format {

// One item, or a run of reals (a matrix row, a frequency list) that fills one data entry
// per element.
struct OutItem {
    enum class Kind : std::uint8_t { integer, real, reals, text };
    Kind kind = Kind::integer;
    std::int32_t integer = 0;
    float real = 0.0f;
    const float* reals = nullptr;
    int count = 0;
    std::string_view text;
};

inline OutItem out_integer(std::int32_t value) { return {OutItem::Kind::integer, value, 0.0f, nullptr, 0, {}}; }
inline OutItem out_real(float value) { return {OutItem::Kind::real, 0, value, nullptr, 0, {}}; }
inline OutItem out_reals(const float* first, int count) { return {OutItem::Kind::reals, 0, 0.0f, first, count, {}}; }
inline OutItem out_text(std::string_view text) { return {OutItem::Kind::text, 0, 0.0f, nullptr, 0, text}; }

// Writes text into the field's last text.size() columns and blanks before it; the text
// must fit (text.size() <= width).
void right_justify(char* field, int width, std::string_view text);

// The Iw rule: writes exactly width characters to field.
void format_integer(char* field, std::int32_t value, int width);

// The Fw.d rule: writes exactly width characters to field.
void format_fixed(char* field, float value, int width, int decimals);

// format_fixed the general way, through the digits of the exact conversion or of the
// exactly scaled magnitude for every field and value: the plain way, which the quick
// one of the commonest fields is checked against.
void format_fixed_plain(char* field, float value, int width, int decimals);

// Writes the items under the layout as one or more complete lines (each ending CR LF)
// to the sink.
void write_fixed(io::TextSink& sink, const Layout& layout, std::span<const OutItem> items);

// The same lines as one string, each line ending CR LF (for tests and tools).
std::string render_fixed(const Layout& layout, std::span<const OutItem> items);

// render_fixed by walking the layout's groups entry by entry, as writing did before the
// passes were unrolled: the plain way, which the quick one is checked against.
std::string render_fixed_walked(const Layout& layout, std::span<const OutItem> items);

}  // namespace stationspec::format
