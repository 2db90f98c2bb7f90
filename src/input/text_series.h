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
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/read_ahead.h"
#include "input/series_name.h"
#include "input/step_source.h"

namespace stationspec::input {

// The stations reading a file from which their rows are best converted by the stations
// themselves, on the threads that take their shares: with fewer, a file's conversion on
// the one thread that scans it weighs little beside the rest of the run.
inline constexpr std::size_t stations_leaving_rows = 256;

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
    // From this many stations reading a file on, a plain series' scans leave the stations'
    // record rows in the files for the stations to convert (StationRows::left_in_file).
    std::size_t rows_left_from = stations_leaving_rows;
    // The descriptors the run can spare beyond its jobs' own: each scan that leaves rows in
    // its file keeps the file open until its stations have read them.
    std::uint64_t spare_descriptors = std::numeric_limits<std::uint64_t>::max();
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
// twice the jobs), leaving the stations' rows in the files when rows_left_in_files.
std::unique_ptr<ReadAhead> make_read_ahead(unsigned jobs, std::int64_t bound, std::size_t in_flight = 0,
                                           core::Executor* executor = nullptr,
                                           scan::RowCheckKernel kernel = scan::chosen_row_check(),
                                           io::GzipInflate gzip = io::GzipInflate::fastest,
                                           bool rows_left_in_files = false);

// The memory the scans ahead may hold between them. A scan that converts the rows holds
// the cells of every station it serves, so for thousands of stations fewer files are
// scanned ahead; one that leaves them in the file holds a few bytes a station.
inline constexpr std::size_t scan_memory_budget = std::size_t(64) << 20;

// The scans in flight for stations of cells each: within scan_memory_budget, at least one
// and at most twice the jobs.
std::size_t scans_in_flight(std::size_t stations, std::int64_t cells, unsigned jobs);

// The same for scans that leave the stations' rows in their files, and so hold for each
// station only where its rows are: many more files ahead, within the budget and the spare
// descriptors (one for each scan kept, and one for the file being taken). Nothing when the
// descriptors spare too few for one: the scans then convert the rows themselves.
std::optional<std::size_t> scans_in_flight_leaving_rows(std::size_t stations, unsigned jobs,
                                                        std::uint64_t spare_descriptors);

// The cells (frequencies by directions) of the grid the file's header declares, read
// ahead of the run; the usual grid when the header cannot tell, or when the file is no
// regular file, which a look ahead would rob.
std::int64_t grid_cells_of(const std::string& path, io::GzipInflate gzip = io::GzipInflate::fastest);

// Whether the file is a regular file stored plain (not compressed), whose rows a scan may
// leave in it.
bool is_plain_regular_file(const std::string& path);

}  // namespace stationspec::input
