#pragma once
// The series of text time-step files as a step source: each step is a whole file, read
// for the stations that read it next. One scan of a file serves every station that reads
// it; workers scan the files the stations will read next, as they name them; a header
// that leaves its counts null is read with each station's carried header, one scan for
// each header among them. A console run, which learns its station from the first file's
// header, reads that file in its two halves on the run's thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/read_ahead.h"
#include "input/series_name.h"
#include "input/step_source.h"

namespace stationspec::input {

struct TextSeriesPlan {
    SeriesName first = SeriesName::path("");
    std::int32_t step_hours = 0;
    core::TimeStamp end_stamp = 0;
    unsigned jobs = 1;
    std::int64_t max_records_per_file = records_per_file_bound;
    // The first file read in halves: its header, then (after the readers took it) its records.
    bool first_in_halves = false;
    // The run's threads, for the scans ahead and the decoding ahead of compressed files;
    // null: everything on the caller's thread.
    core::Executor* executor = nullptr;
    // The check of the rows its scans pass over.
    scan::RowCheckKernel kernel = scan::chosen_row_check();
    // The gzip decoder of its compressed files.
    io::GzipInflate gzip = io::GzipInflate::fastest;
};

class TextSeries final : public StepSource {
public:
    // The readers take the first file's header; gives those that go on to its records.
    using HeaderTaken = std::function<std::vector<std::size_t>(const FileScan& header, std::span<StepReader* const>)>;
    // Before a later file is read for readers: true when it must not be read (one of the
    // run's outputs), the readers' runs ended for it.
    using Refused = std::function<bool(const std::string& path, std::span<StepReader* const> readers)>;

    TextSeries(TextSeriesPlan plan, HeaderTaken header_taken, Refused refused);

    // A text series' stations read different files: see next_step_for.
    std::optional<SourceStep> next_step(std::span<const GridPoint> stations) override;
    // The file the first reader reads next, for every reader that reads it. The first
    // file's absence is the caller's to report: its step then holds a scan that could not
    // open it.
    std::optional<SourceStep> next_step_for(std::span<StepReader* const> readers) override;

private:
    SourceStep read_in_halves(const std::string& path, std::span<StepReader* const> readers);
    std::vector<std::string> names_after(const StepReader& reader) const;

    TextSeriesPlan plan_;
    HeaderTaken header_taken_;
    Refused refused_;
    bool first_file_ = true;
    // Made at the first file scanned ahead, once the caller holds its stops.
    std::unique_ptr<ReadAhead> read_ahead_;
};

// The read-ahead for jobs files at once on executor's threads, in_flight scans at most (0:
// twice the jobs).
std::unique_ptr<ReadAhead> make_read_ahead(unsigned jobs, std::int64_t bound, std::size_t in_flight = 0,
                                           core::Executor* executor = nullptr,
                                           scan::RowCheckKernel kernel = scan::chosen_row_check(),
                                           io::GzipInflate gzip = io::GzipInflate::fastest);

// The memory the scans ahead may hold between them. A scan holds the cells of every
// station it serves, so for thousands of stations fewer files are scanned ahead; a step's
// own work for so many stations is by then what takes the time.
inline constexpr std::size_t scan_memory_budget = std::size_t(64) << 20;

// The scans in flight for stations of cells each: within scan_memory_budget, at least one
// and at most twice the jobs.
std::size_t scans_in_flight(std::size_t stations, std::int64_t cells, unsigned jobs);

// The cells (frequencies by directions) of the grid the file's header declares, read
// ahead of the run; the usual grid when the header cannot tell, or when the file is no
// regular file, which a look ahead would rob.
std::int64_t grid_cells_of(const std::string& path, io::GzipInflate gzip = io::GzipInflate::fastest);

}  // namespace stationspec::input
