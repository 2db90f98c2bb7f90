#pragma once
// The hindcast spectrum file: a header (counts, two unused lines, the frequency list)
// followed by station records (a column-read header line and nf free-form rows of nd
// energies), and the station scan over them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/time_stamp.h"
#include "text/free_form_skip.h"
#include "text/line_source.h"
#include "text/name_line.h"

namespace stationspec::input {

// The channel number by which messages name the spectrum file.
inline constexpr int spectrum_channel = 11;

struct SpectrumFileHeader {
    int nf = 0;
    int nd = 0;
    float reference_angle = 0.0f;
    std::vector<float> frequencies;  // frequencies[i - 1] is f(i); holds at least nf entries
};

struct RecordHeader {
    TimeStamp stamp = 0;
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    float aux_value = 0.0f;
    float wind_speed = 0.0f;
    float wind_direction = 0.0f;
    float series_wind = 0.0f;
};

// The room the matrix has from the start: the frequencies and directions of the usual grids.
inline constexpr int usual_frequency_count = 50;
inline constexpr int usual_direction_count = 400;

// E(i, j), frequency i first, 1-based. Holds the usual frequencies by directions from the
// start and grows (keeping every cell's value) only when a file declares more. Cells
// outside a record's nf by nd keep their earlier values.
struct EnergyMatrix {
    int row_capacity = usual_frequency_count;
    int column_capacity = usual_direction_count;
    std::vector<float> cells =
        std::vector<float>(std::size_t(usual_frequency_count) * std::size_t(usual_direction_count), 0.0f);

    float& at(int i, int j) { return cells[std::size_t(i - 1) * std::size_t(column_capacity) + std::size_t(j - 1)]; }
    float at(int i, int j) const {
        return cells[std::size_t(i - 1) * std::size_t(column_capacity) + std::size_t(j - 1)];
    }
    float* row(int i) { return &cells[std::size_t(i - 1) * std::size_t(column_capacity)]; }
    const float* row(int i) const { return &cells[std::size_t(i - 1) * std::size_t(column_capacity)]; }
};

// Ends the run because the matrix cannot grow to nf by nd cells, naming the source's line.
[[noreturn]] void fail_no_room(const text::LineSource& source, int nf, int nd);

// Makes room for nf by nd cells, keeping every cell's value; does nothing when they fit.
void fit_matrix(EnergyMatrix& matrix, int nf, int nd);

// Opens the file that the 30-character name stands for, reading through spectrum_channel.
bool open_spectrum_file(text::LineSource& source, const text::FixedName& name);

enum class HeaderResult { read, end_of_file };

// Header lines 1 to 3 and the frequency list. An end of file during line 1 is the caller's;
// any other failure ends the run with a message.
HeaderResult read_file_header(text::LineSource& source, SpectrumFileHeader& header);

// The two halves of read_file_header: line 1 (nf and nd, its end of file the caller's),
// then the rest, whose lines follow from the counts. Room the frequency list gains starts
// as new_frequency (read_file_header: 0).
HeaderResult read_header_counts(text::LineSource& source, SpectrumFileHeader& header);
void read_header_rest(text::LineSource& source, SpectrumFileHeader& header, float new_frequency);

// The room the frequency list keeps for a file of nf frequencies.
std::size_t frequency_room(int nf);

// A record header line with the no-wind rule; false when there is no record (an end of
// file or a malformed value).
bool read_record_header(text::LineSource& source, RecordHeader& record);

enum class RecordResult { read, no_record };

// One record: its header line (with the no-wind rule) and nf rows of nd values. No record
// at an end of file or a malformed value in the header line; a failure in the rows ends
// the run with a message. The matrix grows to fit the header's counts.
RecordResult read_record(text::LineSource& source, const SpectrumFileHeader& header, RecordHeader& record,
                         EnergyMatrix& matrix);

// The rows of records that the station scan passed over, kept as their text. A row that
// gives all nd of its values replaces the whole matrix row, so its conversion can wait
// until a later row of the same index leaves a value unassigned (a null, a slash), the row
// length changes, or a record of the station is read: of each index only the last such row
// waits. A row's text stays where the skip found it, in the source's buffer, and is copied
// out only when the buffer is refilled: most rows are replaced by the next record's row of
// the same index long before that.
class SkippedRows {
public:
    // The row length the waiting texts were read with.
    int nd() const { return nd_; }
    // No row waits any more, and rows of length nd come next.
    void reset(int nd);

    friend void apply_skipped_rows(SkippedRows& skipped, EnergyMatrix& matrix);
    friend void read_record_rows(text::LineSource& source, const SpectrumFileHeader& header, EnergyMatrix& matrix,
                                 SkippedRows& skipped, bool wanted);

private:
    int nd_ = 0;
    text::RowTexts texts_;  // texts_.text(i - 1): row i, empty when none waits
    text::RowSkipRoom room_;
    std::vector<float> wanted_row_;  // a wanted record's row, read before its waiting row is needed
};

// Converts the waiting rows into the matrix, which then holds every value read so far.
void apply_skipped_rows(SkippedRows& skipped, EnergyMatrix& matrix);

// The station scan's read_record: the same lines, results and failures, but the rows of a
// record of another station than (ni, nj) are only checked and left waiting
// in skipped. The matrix holds every value read once a record of the station is read (or
// after apply_skipped_rows).
RecordResult read_record(text::LineSource& source, const SpectrumFileHeader& header, RecordHeader& record,
                         EnergyMatrix& matrix, SkippedRows& skipped, std::int32_t ni, std::int32_t nj);

// The rows of a record whose header line was just read, as the station scan reads them:
// converted into the matrix (with every waiting row) when wanted, otherwise only checked
// and left waiting in skipped.
void read_record_rows(text::LineSource& source, const SpectrumFileHeader& header, EnergyMatrix& matrix,
                      SkippedRows& skipped, bool wanted);

inline bool is_target_station(const RecordHeader& record, std::int32_t ni, std::int32_t nj) {
    return record.ni == ni && record.nj == nj;
}

}  // namespace stationspec::input
