#pragma once
// The hindcast spectrum file: a header (counts, two unused lines, the frequency list)
// followed by station records (a column-read header line and nf free-form rows of nd
// energies), and the station scan over them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/spectrum.h"
#include "core/time_stamp.h"
#include "io/line_source.h"
#include "scan/free_form_skip.h"

namespace stationspec::input {

// The channel number by which messages name the spectrum file.
inline constexpr int spectrum_channel = 11;

// Ends the run because the matrix cannot grow to nf by nd cells, naming the source's line.
[[noreturn]] void fail_no_room(const io::LineSource& source, int nf, int nd);

// Makes room for nf by nd cells, keeping every cell's value; does nothing when they fit.
void fit_matrix(core::EnergyMatrix& matrix, int nf, int nd);

// Opens the time-step file at path, reading through spectrum_channel.
bool open_spectrum_file(io::LineSource& source, const std::string& path);

enum class HeaderResult { read, end_of_file };

// Header lines 1 to 3 and the frequency list. An end of file during line 1 is the caller's;
// any other failure ends the run with a message.
HeaderResult read_file_header(io::LineSource& source, core::SpectrumFileHeader& header);

// The two halves of read_file_header: line 1 (nf and nd, its end of file the caller's),
// then the rest, whose lines follow from the counts. Room the frequency list gains starts
// as new_frequency (read_file_header: 0).
HeaderResult read_header_counts(io::LineSource& source, core::SpectrumFileHeader& header);
void read_header_rest(io::LineSource& source, core::SpectrumFileHeader& header, float new_frequency);

// The room the frequency list keeps for a file of nf frequencies.
std::size_t frequency_room(int nf);

// A record header line with the no-wind rule; false when there is no record (an end of
// file or a malformed value).
bool read_record_header(io::LineSource& source, core::RecordHeader& record);

enum class RecordResult { read, no_record };

// One record: its header line (with the no-wind rule) and nf rows of nd values. No record
// at an end of file or a malformed value in the header line; a failure in the rows ends
// the run with a message. The matrix grows to fit the header's counts.
RecordResult read_record(io::LineSource& source, const core::SpectrumFileHeader& header, core::RecordHeader& record,
                         core::EnergyMatrix& matrix);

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
    // The check of the rows passed over (the same results whichever kernel checks them).
    void use_kernel(scan::RowCheckKernel kernel) { kernel_ = kernel; }

    friend void apply_skipped_rows(SkippedRows& skipped, core::EnergyMatrix& matrix);
    friend bool read_record_rows(io::LineSource& source, const core::SpectrumFileHeader& header,
                                 core::EnergyMatrix& matrix, SkippedRows& skipped, bool wanted);

private:
    int nd_ = 0;
    scan::RowTexts texts_;  // texts_.text(i - 1): row i, empty when none waits
    scan::RowSkipRoom room_;
    std::vector<float> wanted_row_;  // a wanted record's row, read before its waiting row is needed
    scan::RowCheckKernel kernel_ = scan::chosen_row_check();
};

// Converts the waiting rows into the matrix, which then holds every value read so far.
void apply_skipped_rows(SkippedRows& skipped, core::EnergyMatrix& matrix);

// The station scan's read_record: the same lines, results and failures, but the rows of a
// record of another station than (ni, nj) are only checked and left waiting
// in skipped. The matrix holds every value read once a record of the station is read (or
// after apply_skipped_rows).
RecordResult read_record(io::LineSource& source, const core::SpectrumFileHeader& header, core::RecordHeader& record,
                         core::EnergyMatrix& matrix, SkippedRows& skipped, std::int32_t ni, std::int32_t nj);

// The rows of a record whose header line was just read, as the station scan reads them:
// converted into the matrix (with every waiting row) when wanted, otherwise only checked
// and left waiting in skipped. True when they were left waiting and each gave all its
// values: the record's own text then gives every cell of its grid, whatever came before.
bool read_record_rows(io::LineSource& source, const core::SpectrumFileHeader& header, core::EnergyMatrix& matrix,
                      SkippedRows& skipped, bool wanted);

inline bool is_target_station(const core::RecordHeader& record, std::int32_t ni, std::int32_t nj) {
    return record.ni == ni && record.nj == nj;
}

}  // namespace stationspec::input
