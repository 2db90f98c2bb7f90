#include "input/spectrum_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "format/columns.h"
#include "format/free_form.h"
#include "format/layout.h"
#include "scan/free_form_skip.h"

namespace stationspec::input {

namespace {

// Stamp, station i and j, then the auxiliary value, wind speed and wind direction.
constexpr format::Layout record_header_layout = format::parse_layout("2X,I8,2I5,3F7.0");

// The frequency list always has room for the frequencies of the usual grids.
constexpr std::size_t usual_frequencies = std::size_t(core::usual_frequency_count);

// The largest grid a file may declare: far beyond any hindcast's (100 frequencies by 360
// directions is 36000 values), and small enough that its storage is always at hand.
constexpr std::int64_t largest_grid = std::int64_t(1) << 22;

template <typename Grow>
void grow_or_fail(const io::LineSource& source, int nf, int nd, Grow grow) {
    try {
        grow();
    } catch (const std::bad_alloc&) {
        fail_no_room(source, nf, nd);
    } catch (const std::length_error&) {
        fail_no_room(source, nf, nd);
    }
}

}  // namespace

void fail_no_room(const io::LineSource& source, int nf, int nd) {
    io::fail_at_line(
        source,
        "no room for a spectrum of " + std::to_string(nf) + " frequencies by " + std::to_string(nd) + " directions",
        core::FailureKind::out_of_memory);
}

void fit_matrix(core::EnergyMatrix& matrix, int nf, int nd) {
    if (nf <= matrix.row_capacity && nd <= matrix.column_capacity) return;
    const int rows = std::max(nf, matrix.row_capacity);
    const int columns = std::max(nd, matrix.column_capacity);
    // Files of different grids widen the matrix both ways; together they too must stay
    // within the largest grid, counted as a header's grid is (at least the usual one), so
    // that a matrix started small meets the bound where one of the usual size does.
    if (std::int64_t(std::max(rows, core::usual_frequency_count)) *
            std::int64_t(std::max(columns, core::usual_direction_count)) >
        largest_grid) {
        throw std::length_error("grid too large");
    }
    std::vector<float> cells(std::size_t(rows) * std::size_t(columns), 0.0f);
    for (int i = 1; i <= matrix.row_capacity; ++i) {
        const float* old_row = matrix.row(i);
        std::copy(old_row, old_row + matrix.column_capacity, cells.begin() + std::ptrdiff_t(i - 1) * columns);
    }
    matrix.cells.swap(cells);
    matrix.row_capacity = rows;
    matrix.column_capacity = columns;
}

namespace {

// A read that fails in the file's own words (a syntax error, a conversion error, an end of
// file) goes on to say what the file should hold at that place.
// Called while the failure is handled: any other failure is thrown on as it is.
[[noreturn]] void fail_expecting(const core::RunFailure& failure, const std::string& expected) {
    const std::string_view message = failure.what();
    for (const std::string_view fixed : {core::end_of_file_text, core::list_syntax_text, core::conversion_text}) {
        if (message.starts_with(fixed)) core::fail_further(failure, ": expected " + expected);
    }
    throw;
}

template <typename Read>
auto expecting(const std::string& expected, Read read) {
    try {
        return read();
    } catch (const core::RunFailure& failure) {
        fail_expecting(failure, expected);
    }
}

std::string rows_expected(const core::SpectrumFileHeader& header) {
    return "the record's " + std::to_string(header.nf) + " rows of " + std::to_string(header.nd) +
           " numbers (its energies, one row a frequency)";
}

}  // namespace

bool open_spectrum_file(io::LineSource& source, const std::string& path) {
    return io::open_file_source(source, path, spectrum_channel);
}

HeaderResult read_header_counts(io::LineSource& source, core::SpectrumFileHeader& header) {
    const format::FreeFormItem counts[] = {format::integer_item(header.nf), format::integer_item(header.nd)};
    const format::ReadOutcome outcome =
        expecting("header line 1: nf and nd, the numbers of frequencies and directions",
                  [&] { return format::read_free_form(source, counts, format::takes_end_of_file); });
    if (outcome == format::ReadOutcome::end_of_file) {
        return HeaderResult::end_of_file;
    }
    return HeaderResult::read;
}

std::size_t frequency_room(int nf) { return std::max(usual_frequencies, std::size_t(std::max(nf, 0))); }

void read_header_rest(io::LineSource& source, core::SpectrumFileHeader& header, float new_frequency) {
    // The matrix always keeps room for at least the usual frequencies by directions, so
    // that is what a grid costs at the least.
    const std::int64_t rows = std::max<std::int64_t>(header.nf, core::usual_frequency_count);
    const std::int64_t columns = std::max<std::int64_t>(header.nd, core::usual_direction_count);
    if (rows * columns > largest_grid) {
        io::fail_at_line(source,
                         "a spectrum of " + std::to_string(header.nf) + " frequencies by " + std::to_string(header.nd) +
                             " directions is larger than the " + std::to_string(largest_grid) +
                             " values a file may hold (counting at least " +
                             std::to_string(core::usual_frequency_count) + " frequencies by " +
                             std::to_string(core::usual_direction_count) + " directions)",
                         core::FailureKind::out_of_memory);
    }

    // Line 2 and all of line 3 but the reference angle are never used, yet must be numbers.
    std::int32_t unused_count_1 = 0;
    std::int32_t unused_count_2 = 0;
    float unused_real = 0.0f;
    const format::FreeFormItem line_2[] = {format::integer_item(unused_count_1), format::integer_item(unused_count_2),
                                           format::real_item(unused_real)};
    expecting("header line 2: two whole numbers and a number",
              [&] { format::read_free_form(source, line_2, format::takes_none); });

    float unused_1 = 0.0f;
    float unused_2 = 0.0f;
    float unused_4 = 0.0f;
    const format::FreeFormItem line_3[] = {format::real_item(unused_1), format::real_item(unused_2),
                                           format::real_item(header.reference_angle), format::real_item(unused_4)};
    expecting("header line 3: four numbers, the third the reference angle",
              [&] { format::read_free_form(source, line_3, format::takes_none); });

    const std::size_t wanted = frequency_room(header.nf);
    if (header.frequencies.size() < wanted) {
        grow_or_fail(source, header.nf, header.nd, [&] { header.frequencies.resize(wanted, new_frequency); });
    }
    const format::FreeFormItem frequency_list[] = {format::real_run(header.frequencies.data(), header.nf)};
    expecting("the header's " + std::to_string(header.nf) + " frequencies",
              [&] { format::read_free_form(source, frequency_list, format::takes_none); });
}

HeaderResult read_file_header(io::LineSource& source, core::SpectrumFileHeader& header) {
    if (read_header_counts(source, header) == HeaderResult::end_of_file) return HeaderResult::end_of_file;
    read_header_rest(source, header, 0.0f);
    return HeaderResult::read;
}

namespace {

// The record header line as the hindcast files write it, read in place: every field within
// the line, each blanks and then a sign (if any) and digits, a real's with at most one
// point among them. Such a line the column read reads to the same values, so any other
// line (blanks inside a field, a blank field, an exponent, a comma, a short line, a line
// that the buffer does not hold to its end) is left to it.
static_assert(record_header_layout.count == 7);
static_assert(record_header_layout.entries[0].kind == format::LayoutEntry::Kind::skip &&
              record_header_layout.entries[0].width == 2);
static_assert(record_header_layout.entries[1].kind == format::LayoutEntry::Kind::integer &&
              record_header_layout.entries[1].width == 8);
static_assert(record_header_layout.entries[2].kind == format::LayoutEntry::Kind::integer &&
              record_header_layout.entries[2].width == 5);
static_assert(record_header_layout.entries[3].kind == format::LayoutEntry::Kind::integer &&
              record_header_layout.entries[3].width == 5);
static_assert([] {
    for (int k = 4; k < 7; ++k) {
        const format::LayoutEntry& entry = record_header_layout.entries[std::size_t(k)];
        if (entry.kind != format::LayoutEntry::Kind::fixed || entry.width != 7 || entry.decimals != 0) return false;
    }
    return true;
}());
constexpr std::size_t record_header_width = 2 + 8 + 5 + 5 + 3 * 7;

// The sign of a field after its leading blanks, the field ending in no blank; p then
// stands on the first digit or point, or at last when the field is a sign alone.
bool plain_sign(const char*& p) {
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    return negative;
}

unsigned digit_of(char c) { return unsigned(static_cast<unsigned char>(c)) - unsigned('0'); }

// Iw of at most 9 columns: no magnitude overflows 32 bits.
bool plain_integer(const char* p, const char* last, std::int32_t& value) {
    if (last[-1] == ' ') return false;
    const bool negative = plain_sign(p);
    if (p == last) return false;
    std::int32_t magnitude = 0;
    for (; p < last; ++p) {
        const unsigned digit = digit_of(*p);
        if (digit > 9) return false;
        magnitude = magnitude * 10 + std::int32_t(digit);
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Fw.0 of at most 7 columns: at most 7 digits and 6 decimals, the digits an integer below
// 2^24 and the power of ten below 2^24 too, both exact as floats. Their quotient in single
// precision is then the correctly rounded value, as the column read's single conversion
// of the decimal gives it.
bool plain_real(const char* p, const char* last, float& value) {
    constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};
    if (last[-1] == ' ') return false;
    const bool negative = plain_sign(p);
    const char* point = nullptr;
    std::uint32_t digits = 0;
    for (const char* q = p; q < last; ++q) {
        const unsigned digit = digit_of(*q);
        if (digit <= 9) {
            digits = digits * 10 + digit;
            continue;
        }
        if (*q != '.' || point != nullptr) return false;
        point = q;
    }
    if (last - p == (point != nullptr ? 1 : 0)) return false;  // no digit
    const float magnitude = float(digits) / powers[point != nullptr ? last - point - 1 : 0];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool read_plain_record_header(io::LineSource& source, core::RecordHeader& record) {
    if (source.is_console() || source.line_goes_on() || source.unread_begin() >= source.unread_end()) return false;
    const char* line = source.data() + source.unread_begin();
    const std::size_t unread = source.unread_end() - source.unread_begin();
    const void* found = std::memchr(line, '\n', unread);
    if (found == nullptr) return false;
    const std::size_t length = std::size_t(static_cast<const char*>(found) - line);
    // A CR just before the LF is the line end's, and no field may stand on it.
    const std::size_t content = length > 0 && line[length - 1] == '\r' ? length - 1 : length;
    if (content < record_header_width) return false;
    const char* field = line + 2;
    core::RecordHeader read;
    if (!plain_integer(field, field + 8, read.stamp) || !plain_integer(field + 8, field + 13, read.ni) ||
        !plain_integer(field + 13, field + 18, read.nj) || !plain_real(field + 18, field + 25, read.aux_value) ||
        !plain_real(field + 25, field + 32, read.wind_speed) ||
        !plain_real(field + 32, field + 39, read.wind_direction)) {
        return false;
    }
    record.stamp = read.stamp;
    record.ni = read.ni;
    record.nj = read.nj;
    record.aux_value = read.aux_value;
    record.wind_speed = read.wind_speed;
    record.wind_direction = read.wind_direction;
    source.pass_to(source.unread_begin() + length + 1);
    source.count_line();
    return true;
}

// The column read of the line, whatever it holds.
bool read_any_record_header(io::LineSource& source, core::RecordHeader& record) {
    const format::ColumnItem fields[] = {{&record.stamp, nullptr},      {&record.ni, nullptr},
                                         {&record.nj, nullptr},         {nullptr, &record.aux_value},
                                         {nullptr, &record.wind_speed}, {nullptr, &record.wind_direction}};
    if (format::read_columns(source, record_header_layout, fields,
                             format::takes_end_of_file | format::takes_malformed) != format::ReadOutcome::read) {
        return false;
    }
    return true;
}

}  // namespace

bool read_record_header(io::LineSource& source, core::RecordHeader& record) {
    if (!read_plain_record_header(source, record) && !read_any_record_header(source, record)) return false;

    // A wind of exactly 1.0 marks a record without wind: no speed for the spectra, and the
    // series file's missing-value mark.
    if (record.wind_speed == 1.0f) {
        record.wind_speed = 0.0f;
        record.series_wind = 999.0f;
    } else {
        record.series_wind = record.wind_speed;
    }
    return true;
}

namespace {

void read_rows(io::LineSource& source, const core::SpectrumFileHeader& header, core::EnergyMatrix& matrix) {
    for (int i = 1; i <= header.nf; ++i) {
        const format::FreeFormItem row[] = {format::real_run(matrix.row(i), header.nd)};
        format::read_free_form(source, row, format::takes_none);
    }
}

// A row's text was checked when it was skipped, so its conversion cannot fail.
void convert_row(std::string_view row_text, float* row, int nd) {
    format::TextLines lines{row_text};
    const format::FreeFormItem items[] = {format::real_run(row, nd)};
    format::read_free_form(lines, items);
}

}  // namespace

RecordResult read_record(io::LineSource& source, const core::SpectrumFileHeader& header, core::RecordHeader& record,
                         core::EnergyMatrix& matrix) {
    if (!read_record_header(source, record)) return RecordResult::no_record;
    grow_or_fail(source, header.nf, header.nd, [&] { fit_matrix(matrix, header.nf, header.nd); });
    expecting(rows_expected(header), [&] { read_rows(source, header, matrix); });
    return RecordResult::read;
}

void SkippedRows::reset(int nd) {
    texts_.clear();
    nd_ = nd;
}

void apply_skipped_rows(SkippedRows& skipped, core::EnergyMatrix& matrix) {
    for (std::size_t i = 0; i < skipped.texts_.size(); ++i) {
        const std::string_view row_text = skipped.texts_.text(i);
        if (row_text.empty()) continue;
        convert_row(row_text, matrix.row(int(i) + 1), skipped.nd_);
        skipped.texts_.clear(i);
    }
}

namespace {

// What the skip of a record's rows tells of a row that leaves some value or reached over a
// refill: one reference, so that the skip's callback holds it in place.
struct UnusualRows {
    scan::RowTexts& texts;
    core::EnergyMatrix& matrix;
    int nd;
    bool& every_row_whole;  // turns false at a row that leaves some value as it was

    void operator()(int index, bool every_value, scan::SkippedText text) const {
        const std::size_t at = std::size_t(index);
        if (every_value) {
            texts.keep(at, text.text);
            return;
        }
        every_row_whole = false;
        // Some values of this row stay as they were: the row's earlier values are needed now.
        float* row = matrix.row(index + 1);
        if (const std::string_view waiting = texts.text(at); !waiting.empty()) convert_row(waiting, row, nd);
        texts.clear(at);
        convert_row(text.text, row, nd);
    }
};

}  // namespace

namespace {

// The wanted record's rows, each over the row of the record before it that waits unread:
// that row is converted only where the wanted row leaves a value as it was (a null, a
// slash, a short row), which most wanted rows never do. A row is read first into a room
// of unassigned marks (NaN, which no decimal text converts to); the matrix then ends as
// converting every waiting row and reading the wanted rows over them would leave it.
void read_rows_over_waiting(io::LineSource& source, const core::SpectrumFileHeader& header, core::EnergyMatrix& matrix,
                            scan::RowTexts& waiting, int waiting_nd, std::vector<float>& room) {
    const auto nd = std::size_t(header.nd);
    if (room.size() < nd) grow_or_fail(source, header.nf, header.nd, [&] { room.resize(nd); });
    for (int i = 1; i <= header.nf; ++i) {
        float* row = matrix.row(i);
        const auto index = std::size_t(i - 1);
        const bool waits = index < waiting.size() && !waiting.text(index).empty();
        if (!waits) {
            const format::FreeFormItem items[] = {format::real_run(row, header.nd)};
            format::read_free_form(source, items, format::takes_none);
            continue;
        }
        std::fill_n(room.begin(), nd, std::numeric_limits<float>::quiet_NaN());
        const format::FreeFormItem items[] = {format::real_run(room.data(), header.nd)};
        format::read_free_form(source, items, format::takes_none);
        // The read may have refilled the buffer, and the waiting text moved out of it.
        if (std::any_of(room.begin(), room.begin() + std::ptrdiff_t(nd), [](float v) { return std::isnan(v); })) {
            convert_row(waiting.text(index), row, waiting_nd);
            for (std::size_t j = 0; j < nd; ++j) {
                if (!std::isnan(room[j])) row[j] = room[j];
            }
        } else {
            std::copy_n(room.begin(), nd, row);
        }
        waiting.clear(index);
    }
}

}  // namespace

bool read_record_rows(io::LineSource& source, const core::SpectrumFileHeader& header, core::EnergyMatrix& matrix,
                      SkippedRows& skipped, bool wanted) try {
    grow_or_fail(source, header.nf, header.nd, [&] { fit_matrix(matrix, header.nf, header.nd); });
    // A waiting row fills the row length it was read with.
    if (header.nd != skipped.nd_) {
        apply_skipped_rows(skipped, matrix);
        skipped.nd_ = header.nd;
    }
    if (wanted && header.nd > 0 && !source.is_console()) {
        read_rows_over_waiting(source, header, matrix, skipped.texts_, skipped.nd_, skipped.wanted_row_);
        // Rows beyond this record's, waiting from records with more frequencies.
        apply_skipped_rows(skipped, matrix);
        return false;
    }
    if (wanted || header.nd <= 0 || source.is_console()) {
        apply_skipped_rows(skipped, matrix);
        read_rows(source, header, matrix);
        return false;
    }

    if (skipped.texts_.size() < std::size_t(std::max(header.nf, 0))) {
        grow_or_fail(source, header.nf, header.nd, [&] { skipped.texts_.resize(std::size_t(header.nf)); });
    }
    bool every_row_whole = true;
    const UnusualRows unusual{skipped.texts_, matrix, header.nd, every_row_whole};
    scan::skip_real_rows(
        source, header.nf, header.nd, skipped.room_, skipped.texts_,
        [&unusual](int index, bool every_value, scan::SkippedText text) { unusual(index, every_value, text); },
        skipped.kernel_);
    return every_row_whole;
} catch (const core::RunFailure& failure) {
    fail_expecting(failure, rows_expected(header));
}

RecordResult read_record(io::LineSource& source, const core::SpectrumFileHeader& header, core::RecordHeader& record,
                         core::EnergyMatrix& matrix, SkippedRows& skipped, std::int32_t ni, std::int32_t nj) {
    if (!read_record_header(source, record)) return RecordResult::no_record;
    read_record_rows(source, header, matrix, skipped, is_target_station(record, ni, nj));
    return RecordResult::read;
}

}  // namespace stationspec::input
