#include "input/spectrum_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "text/columns.h"
#include "text/failure.h"
#include "text/free_form.h"
#include "text/free_form_skip.h"
#include "text/layout.h"

namespace stationspec::input {

namespace {

// Stamp, station i and j, then the auxiliary value, wind speed and wind direction.
constexpr text::Layout record_header_layout = text::parse_layout("2X,I8,2I5,3F7.0");

// The frequency list always has room for the frequencies of the usual grids.
constexpr std::size_t usual_frequencies = std::size_t(usual_frequency_count);

// The largest grid a file may declare: far beyond any hindcast's (100 frequencies by 360
// directions is 36000 values), and small enough that its storage is always at hand.
constexpr std::int64_t largest_grid = std::int64_t(1) << 22;

template <typename Grow>
void grow_or_fail(const text::LineSource& source, int nf, int nd, Grow grow) {
    try {
        grow();
    } catch (const std::bad_alloc&) {
        fail_no_room(source, nf, nd);
    } catch (const std::length_error&) {
        fail_no_room(source, nf, nd);
    }
}

}  // namespace

void fail_no_room(const text::LineSource& source, int nf, int nd) {
    text::fail_at_line(source, "no room for a spectrum of " + std::to_string(nf) + " frequencies by " +
                                   std::to_string(nd) + " directions");
}

void fit_matrix(EnergyMatrix& matrix, int nf, int nd) {
    if (nf <= matrix.row_capacity && nd <= matrix.column_capacity) return;
    const int rows = std::max(nf, matrix.row_capacity);
    const int columns = std::max(nd, matrix.column_capacity);
    // Files of different grids widen the matrix both ways; together they too must stay
    // within the largest grid.
    if (std::int64_t(rows) * std::int64_t(columns) > largest_grid) throw std::length_error("grid too large");
    std::vector<float> cells(std::size_t(rows) * std::size_t(columns), 0.0f);
    for (int i = 1; i <= matrix.row_capacity; ++i) {
        const float* old_row = matrix.row(i);
        std::copy(old_row, old_row + matrix.column_capacity, cells.begin() + std::ptrdiff_t(i - 1) * columns);
    }
    matrix.cells.swap(cells);
    matrix.row_capacity = rows;
    matrix.column_capacity = columns;
}

bool open_spectrum_file(text::LineSource& source, const text::FixedName& name) {
    return text::open_file_source(source, std::string(text::file_name_of(name)), spectrum_channel);
}

HeaderResult read_header_counts(text::LineSource& source, SpectrumFileHeader& header) {
    const text::FreeFormItem counts[] = {text::integer_item(header.nf), text::integer_item(header.nd)};
    if (text::read_free_form(source, counts, text::takes_end_of_file) == text::ReadOutcome::end_of_file) {
        return HeaderResult::end_of_file;
    }
    return HeaderResult::read;
}

std::size_t frequency_room(int nf) { return std::max(usual_frequencies, std::size_t(std::max(nf, 0))); }

void read_header_rest(text::LineSource& source, SpectrumFileHeader& header, float new_frequency) {
    // The matrix always keeps room for at least the usual frequencies by directions, so
    // that is what a grid costs at the least.
    const std::int64_t rows = std::max<std::int64_t>(header.nf, usual_frequency_count);
    const std::int64_t columns = std::max<std::int64_t>(header.nd, usual_direction_count);
    if (rows * columns > largest_grid) {
        text::fail_at_line(source, "a spectrum of " + std::to_string(header.nf) + " frequencies by " +
                                       std::to_string(header.nd) + " directions is larger than the " +
                                       std::to_string(largest_grid) + " values a file may hold (counting at least " +
                                       std::to_string(usual_frequency_count) + " frequencies by " +
                                       std::to_string(usual_direction_count) + " directions)");
    }

    // Line 2 and all of line 3 but the reference angle are never used, yet must be numbers.
    std::int32_t unused_count_1 = 0;
    std::int32_t unused_count_2 = 0;
    float unused_real = 0.0f;
    const text::FreeFormItem line_2[] = {text::integer_item(unused_count_1), text::integer_item(unused_count_2),
                                         text::real_item(unused_real)};
    text::read_free_form(source, line_2, text::takes_none);

    float unused_1 = 0.0f;
    float unused_2 = 0.0f;
    float unused_4 = 0.0f;
    const text::FreeFormItem line_3[] = {text::real_item(unused_1), text::real_item(unused_2),
                                         text::real_item(header.reference_angle), text::real_item(unused_4)};
    text::read_free_form(source, line_3, text::takes_none);

    const std::size_t wanted = frequency_room(header.nf);
    if (header.frequencies.size() < wanted) {
        grow_or_fail(source, header.nf, header.nd, [&] { header.frequencies.resize(wanted, new_frequency); });
    }
    const text::FreeFormItem frequency_list[] = {text::real_run(header.frequencies.data(), header.nf)};
    text::read_free_form(source, frequency_list, text::takes_none);
}

HeaderResult read_file_header(text::LineSource& source, SpectrumFileHeader& header) {
    if (read_header_counts(source, header) == HeaderResult::end_of_file) return HeaderResult::end_of_file;
    read_header_rest(source, header, 0.0f);
    return HeaderResult::read;
}

bool read_record_header(text::LineSource& source, RecordHeader& record) {
    const text::ColumnItem fields[] = {{&record.stamp, nullptr},     {&record.station_i, nullptr},
                                       {&record.station_j, nullptr}, {nullptr, &record.aux_value},
                                       {nullptr, &record.wind_speed}, {nullptr, &record.wind_direction}};
    if (text::read_columns(source, record_header_layout, fields, text::takes_end_of_file | text::takes_malformed) !=
        text::ReadOutcome::read) {
        return false;
    }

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

void read_rows(text::LineSource& source, const SpectrumFileHeader& header, EnergyMatrix& matrix) {
    for (int i = 1; i <= header.nf; ++i) {
        const text::FreeFormItem row[] = {text::real_run(matrix.row(i), header.nd)};
        text::read_free_form(source, row, text::takes_none);
    }
}

// A row's text was checked when it was skipped, so its conversion cannot fail.
void convert_row(const std::string& row_text, float* row, int nd) {
    text::TextLines lines{row_text};
    const text::FreeFormItem items[] = {text::real_run(row, nd)};
    text::read_free_form(lines, items);
}

}  // namespace

RecordResult read_record(text::LineSource& source, const SpectrumFileHeader& header, RecordHeader& record,
                         EnergyMatrix& matrix) {
    if (!read_record_header(source, record)) return RecordResult::no_record;
    grow_or_fail(source, header.nf, header.nd, [&] { fit_matrix(matrix, header.nf, header.nd); });
    read_rows(source, header, matrix);
    return RecordResult::read;
}

void apply_skipped_rows(SkippedRows& skipped, EnergyMatrix& matrix) {
    for (std::size_t i = 0; i < skipped.texts.size(); ++i) {
        std::string& row_text = skipped.texts[i];
        if (row_text.empty()) continue;
        convert_row(row_text, matrix.row(int(i) + 1), skipped.nd);
        row_text.clear();
    }
}

void read_record_rows(text::LineSource& source, const SpectrumFileHeader& header, EnergyMatrix& matrix,
                      SkippedRows& skipped, bool wanted) {
    grow_or_fail(source, header.nf, header.nd, [&] { fit_matrix(matrix, header.nf, header.nd); });
    // A waiting row fills the row length it was read with.
    if (header.nd != skipped.nd) {
        apply_skipped_rows(skipped, matrix);
        skipped.nd = header.nd;
    }
    if (wanted || header.nd <= 0 || source.is_console()) {
        apply_skipped_rows(skipped, matrix);
        read_rows(source, header, matrix);
        return;
    }

    if (skipped.texts.size() < std::size_t(std::max(header.nf, 0))) {
        grow_or_fail(source, header.nf, header.nd, [&] { skipped.texts.resize(std::size_t(header.nf)); });
    }
    text::skip_real_rows(source, header.nf, header.nd, skipped.scratch, [&](int index, bool every_value) {
        std::string& waiting = skipped.texts[std::size_t(index)];
        if (every_value) {
            waiting.swap(skipped.scratch);
            return;
        }
        // Some values of this row stay as they were: the row's earlier values are needed now.
        float* row = matrix.row(index + 1);
        if (!waiting.empty()) {
            convert_row(waiting, row, header.nd);
            waiting.clear();
        }
        convert_row(skipped.scratch, row, header.nd);
    });
}

RecordResult read_record(text::LineSource& source, const SpectrumFileHeader& header, RecordHeader& record,
                         EnergyMatrix& matrix, SkippedRows& skipped, std::int32_t target_i, std::int32_t target_j) {
    if (!read_record_header(source, record)) return RecordResult::no_record;
    read_record_rows(source, header, matrix, skipped, is_target_station(record, target_i, target_j));
    return RecordResult::read;
}

}  // namespace stationspec::input
