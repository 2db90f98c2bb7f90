#include "input/text_series.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/failure.h"
#include "io/line_source.h"

namespace stationspec::input {

namespace {

// The usual grid: its frequencies by the 35 five-degree directions of a half plane.
constexpr std::int64_t usual_cells = std::int64_t(core::usual_frequency_count) * 35;

bool read_at_all(FileOutcome outcome) {
    return outcome != FileOutcome::cannot_open && outcome != FileOutcome::unreadable;
}

}  // namespace

TextSeries::TextSeries(TextSeriesPlan plan, HeaderTaken header_taken, Refused refused)
    : plan_(std::move(plan)), header_taken_(std::move(header_taken)), refused_(std::move(refused)) {}

std::optional<SourceStep> TextSeries::next_step(std::span<const GridPoint>) {
    core::fail("a text series is read for its stations' readers, each with its next file");
}

// The files after the reader's next that the step names, as many as the workers can take
// ahead: as the stations' runs form them once they have met a record, else from the stamp
// in the first file's name.
std::vector<std::string> TextSeries::names_after(const StepReader& reader) const {
    const std::size_t count = 2 * std::size_t(read_ahead_->jobs());
    if (read_ahead_->jobs() <= 1) return {};
    if (!first_file_) return reader.names_ahead(count);
    if (plan_.first.in_list()) return plan_.first.names_after(0, plan_.step_hours, plan_.end_stamp, count);
    const std::optional<core::TimeStamp> stamp = plan_.first.own_stamp();
    if (!stamp) return {};
    return plan_.first.names_after(*stamp, plan_.step_hours, plan_.end_stamp, count);
}

std::optional<SourceStep> TextSeries::next_step_for(std::span<StepReader* const> readers) {
    if (readers.empty()) return std::nullopt;
    const bool first_file = first_file_;
    // A copy: the readers' names move on as they take the file.
    const std::string path = readers.front()->next_file();
    std::vector<StepReader*> waiting;
    std::vector<std::size_t> places;
    for (std::size_t k = 0; k < readers.size(); ++k) {
        if (readers[k]->next_file() == path) {
            waiting.push_back(readers[k]);
            places.push_back(k);
        }
    }
    SourceStep step;
    step.path = path;
    step.whole_file = true;
    if (!first_file && refused_(path, waiting)) return step;
    if (first_file && plan_.first_in_halves) {
        step = read_in_halves(path, waiting);
        for (StepGroup& group : step.groups) {
            for (std::size_t& place : group.readers) place = places[place];
        }
        first_file_ = false;
        return step;
    }
    if (!read_ahead_) {
        // The readers' grid: the one they carry once they have read a file, else the first
        // file's header, read ahead of the run.
        std::int64_t cells = 0;
        for (const StepReader* reader : readers) {
            const core::SpectrumFileHeader& carried = reader->carried_header();
            cells = std::max(cells, std::int64_t(carried.nf) * carried.nd);
        }
        if (cells == 0) cells = grid_cells_of(plan_.first.file(), plan_.gzip);
        // A series of plain files, judged by its first, leaves the rows of many stations in
        // them; a compressed one holds their overlays, and so fewer files ahead.
        std::optional<std::size_t> in_flight;
        if (readers.size() >= std::max<std::size_t>(plan_.rows_left_from, 1) &&
            is_plain_regular_file(plan_.first.file())) {
            in_flight = scans_in_flight_leaving_rows(readers.size(), plan_.jobs, plan_.spare_descriptors);
        }
        read_ahead_ = make_read_ahead(plan_.jobs, plan_.max_records_per_file,
                                      in_flight.value_or(scans_in_flight(readers.size(), cells, plan_.jobs)),
                                      plan_.executor, plan_.kernel, plan_.gzip, in_flight.has_value());
    }
    std::vector<GridPoint> requests;
    requests.reserve(waiting.size());
    for (const StepReader* reader : waiting) requests.push_back(reader->request());
    // The first file, named by the user, may be a pipe; later files are read only when regular.
    FileScan scan = read_ahead_->scan(path, requests, names_after(*waiting.front()),
                                      first_file ? io::FileKinds::any : io::FileKinds::regular_only);
    first_file_ = false;
    step.read = read_at_all(scan.outcome);
    step.text_bytes = scan.text_bytes;
    if (scan.outcome != FileOutcome::needs_carried_header) {
        step.groups.push_back({places, std::move(scan)});
        return step;
    }
    // One scan for each carried grid among the readers, in the readers' order.
    std::vector<std::size_t> left(waiting.size());
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = k;
    while (!left.empty()) {
        const core::SpectrumFileHeader& carried = waiting[left.front()]->carried_header();
        const int nf = carried.nf;
        const int nd = carried.nd;
        const auto others = std::stable_partition(left.begin(), left.end(), [&](std::size_t k) {
            return waiting[k]->carried_header().nf == nf && waiting[k]->carried_header().nd == nd;
        });
        StepGroup group;
        std::vector<GridPoint> served;
        for (auto at = left.begin(); at != others; ++at) {
            group.readers.push_back(places[*at]);
            served.push_back(waiting[*at]->request());
        }
        group.scan = read_ahead_->scan_with_header(path, served, waiting[left.front()]->carried_header());
        step.text_bytes += group.scan.text_bytes;
        left.erase(left.begin(), others);
        step.groups.push_back(std::move(group));
    }
    return step;
}

// The console learns the station only from the first file's header, so that file is read
// on this thread: its header, the readers taking it, then its records.
SourceStep TextSeries::read_in_halves(const std::string& path, std::span<StepReader* const> readers) {
    SourceStep step;
    step.path = path;
    step.whole_file = true;
    io::LineSource source;
    io::set_decoding(source, plan_.executor != nullptr ? io::Decoding::ahead(*plan_.executor, plan_.gzip)
                                                       : io::Decoding::in_step(plan_.gzip));
    if (!io::open_file_source(source, path, spectrum_channel)) {
        FileScan missing;
        missing.outcome = FileOutcome::cannot_open;
        std::vector<std::size_t> all(readers.size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
        step.groups.push_back({std::move(all), std::move(missing)});
        return step;
    }
    FileScan scan = scan_file_header(source, &readers.front()->carried_header());
    const std::vector<std::size_t> reading = header_taken_(scan, readers);
    if (!reading.empty()) {
        std::vector<GridPoint> requests;
        for (const std::size_t k : reading) requests.push_back(readers[k]->request());
        ScanBuffers buffers;
        buffers.skipped.use_kernel(plan_.kernel);
        scan_file_records(source, requests, buffers, scan, plan_.max_records_per_file);
    }
    step.text_bytes = source.text_read();
    io::close_source(source);
    step.read = true;
    step.headers_taken = true;
    step.groups.push_back({reading, std::move(scan)});
    return step;
}

std::unique_ptr<ReadAhead> make_read_ahead(unsigned jobs, std::int64_t bound, std::size_t in_flight,
                                           core::Executor* executor, scan::RowCheckKernel kernel, io::GzipInflate gzip,
                                           bool rows_left_in_files) {
    return std::make_unique<ReadAhead>(
        ReadAheadSettings{jobs, in_flight, bound, executor, kernel, gzip, rows_left_in_files});
}

std::size_t scans_in_flight(std::size_t stations, std::int64_t cells, unsigned jobs) {
    const std::size_t per_scan =
        stations * (std::size_t(std::max<std::int64_t>(cells, 1)) * sizeof(float) + sizeof(StationScan));
    return std::clamp<std::size_t>(scan_memory_budget / std::max<std::size_t>(per_scan, 1), 1,
                                   2 * std::size_t(std::max(jobs, 1u)));
}

std::optional<std::size_t> scans_in_flight_leaving_rows(std::size_t stations, unsigned jobs,
                                                        std::uint64_t spare_descriptors) {
    if (spare_descriptors < 2) return std::nullopt;
    const std::size_t per_scan = std::max<std::size_t>(stations, 1) * sizeof(StationScan);
    const std::size_t most =
        std::size_t(std::min<std::uint64_t>(2 * std::uint64_t(std::max(jobs, 1u)), spare_descriptors - 1));
    return std::clamp<std::size_t>(scan_memory_budget / per_scan, 1, most);
}

bool is_plain_regular_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    io::LineSource source;
    try {
        if (!io::open_file_source(source, path, spectrum_channel)) return false;
    } catch (const core::RunFailure&) {
        // A file that cannot be read is the scan's to report.
        return false;
    }
    return source.plain_file_descriptor() >= 0;
}

std::int64_t grid_cells_of(const std::string& path, io::GzipInflate gzip) {
    // A FIFO or a device would lose what this look takes from it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return usual_cells;
    io::LineSource source;
    io::set_decoding(source, io::Decoding::in_step(gzip));
    if (!io::open_file_source(source, path, spectrum_channel)) return usual_cells;
    const FileScan scan = scan_file_header(source, nullptr);
    if (scan.outcome != FileOutcome::scanned) return usual_cells;
    return std::max<std::int64_t>(std::int64_t(scan.header.nf) * scan.header.nd, 1);
}

}  // namespace stationspec::input
