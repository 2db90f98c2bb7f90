#include "input/file_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/failure.h"
#include "core/quoted.h"
#include "format/free_form.h"

namespace stationspec::input {

namespace {

// A signalling NaN: the free-form read converts only decimal numbers, so no value read
// ever has these bits.
constexpr std::uint32_t unassigned_bits = 0x7fbadbadu;

// An integer count left null by header line 1. A count written as this very value is
// taken for a null too, which only costs a scan with the carried header.
constexpr std::int32_t unassigned_count = std::numeric_limits<std::int32_t>::min();

// Runs an action that ends in a RunFailure and hands that failure back as a value, so it can be
// stored and reported later. An action that returns normally gives nullopt; other exceptions pass
// through.
std::optional<core::Failure> failure_of(auto&& action) {
    try {
        action();
    } catch (const core::RunFailure& failure) {
        return failure.failure();
    }
    return std::nullopt;
}

// The header through the frequency list; false when the scan cannot go on (the series'
// end, a failure, or counts that only the carried header gives).
bool scan_header(io::LineSource& source, const core::SpectrumFileHeader* carried, FileScan& result,
                 core::SpectrumFileHeader& header) {
    header.nf = carried != nullptr ? carried->nf : unassigned_count;
    header.nd = carried != nullptr ? carried->nd : unassigned_count;
    header.reference_angle = unassigned_mark();
    try {
        if (read_header_counts(source, header) == HeaderResult::end_of_file) {
            result.outcome = FileOutcome::series_end;
            return false;
        }
        if (carried == nullptr && (header.nf == unassigned_count || header.nd == unassigned_count)) {
            result.outcome = FileOutcome::needs_carried_header;
            return false;
        }
        read_header_rest(source, header, unassigned_mark());
    } catch (const core::RunFailure& failure) {
        result.outcome = FileOutcome::header_failure;
        result.failure = failure.failure();
        return false;
    }
    return true;
}

// The cells the file will assign start as the mark. A matrix too small for this grid is
// made afresh, never widened, so that it stays within the largest grid a file may hold;
// it is made of the file's grid alone, not of the usual one, which a small grid would
// mostly leave untouched.
void prepare_buffers(ScanBuffers& buffers, int nf, int nd) {
    core::EnergyMatrix& assigned = buffers.assigned;
    if (nf > assigned.row_capacity || nd > assigned.column_capacity) {
        assigned = core::EnergyMatrix{0, 0, {}};
        fit_matrix(assigned, nf, nd);
    }
    const float mark = unassigned_mark();
    for (int i = 1; i <= nf; ++i) std::fill_n(assigned.row(i), std::max(nd, 0), mark);
    buffers.skipped.reset(nd);
}

// Packs the grid row by row without the matrix's spare capacity: row i starts at (i - 1) * nd, so
// with nd = 36 row 3 starts at index 72. An empty grid gives no values.
Overlay overlay_of(const core::EnergyMatrix& assigned, int nf, int nd) {
    Overlay overlay;
    overlay.nf = nf;
    overlay.nd = nd;
    if (nf <= 0 || nd <= 0) return overlay;
    overlay.values.resize(std::size_t(nf) * std::size_t(nd));
    for (int i = 1; i <= nf; ++i) {
        std::copy_n(assigned.row(i), nd, overlay.values.begin() + std::ptrdiff_t(i - 1) * nd);
    }
    return overlay;
}

// The cast of j to unsigned 32 bits stops a negative j from spreading its sign into i's half: i =
// 2, j = -1 gives 0x00000002FFFFFFFF.
std::uint64_t station_key(std::int32_t i, std::int32_t j) {
    return std::uint64_t(std::uint32_t(i)) << 32 | std::uint32_t(j);
}

std::uint64_t station_key(const GridPoint& request) { return station_key(request.ni, request.nj); }

// Where the source's next unread byte stands in its text.
std::uint64_t text_offset(const io::LineSource& source) {
    return source.text_read() - (source.unread_end() - source.unread_begin());
}

// The rows of a wanted record, left in the file where each gives all its values; else
// converted, with every row waiting before them, as the wanted record's read leaves them.
void leave_or_read_rows(io::LineSource& source, const core::SpectrumFileHeader& header, ScanBuffers& buffers,
                        std::optional<RecordRows>& rows, Overlay& overlay) {
    // A record header line that goes on past the longest line is passed over at the
    // rows' first read, so their start is not known yet.
    const bool start_known = !source.line_goes_on();
    const long first_line = source.line_number() + 1;
    const std::uint64_t start = text_offset(source);
    const bool whole = read_record_rows(source, header, buffers.assigned, buffers.skipped, !start_known);
    if (whole && start_known && !source.line_goes_on()) {
        rows = RecordRows{start, std::size_t(text_offset(source) - start), first_line};
        return;
    }
    apply_skipped_rows(buffers.skipped, buffers.assigned);
    overlay = overlay_of(buffers.assigned, header.nf, header.nd);
}

void scan_records(io::LineSource& source, std::span<const GridPoint> requests, const core::SpectrumFileHeader& header,
                  ScanBuffers& buffers, std::int64_t bound, FileScan& result, bool leave_rows) {
    // The requests still waiting for their station's record, by station: a record's look-up
    // costs the same for one station as for thousands.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> pending;
    for (std::size_t k = 0; k < requests.size(); ++k) pending[station_key(requests[k])].push_back(k);
    const auto settle = [&](StationOutcome outcome, const core::Failure& failure) {
        for (const auto& [station, waiting] : pending) {
            for (std::size_t k : waiting) {
                result.stations[k].outcome = outcome;
                result.stations[k].failure = failure;
            }
        }
        pending.clear();
    };

    core::RecordHeader record;
    std::int64_t records = 0;
    try {
        while (!pending.empty()) {
            if (records >= bound) {
                settle(StationOutcome::bound_reached, {});
                break;
            }
            if (!read_record_header(source, record)) {
                settle(StationOutcome::absent, {});
                break;
            }
            if (++records == 1) {
                result.no_room_failure = failure_of([&] { fail_no_room(source, header.nf, header.nd); });
            }
            const auto found = pending.find(station_key(record.ni, record.nj));
            const bool wanted = found != pending.end();
            std::optional<RecordRows> rows;
            Overlay overlay;
            if (wanted && leave_rows && header.nf > 0 && header.nd > 0) {
                leave_or_read_rows(source, header, buffers, rows, overlay);
            } else {
                read_record_rows(source, header, buffers.assigned, buffers.skipped, wanted);
                if (wanted) overlay = overlay_of(buffers.assigned, header.nf, header.nd);
            }
            if (!wanted) continue;
            // Every request for this station takes the cells as they stand after its record.
            for (std::size_t k : found->second) {
                StationScan& station = result.stations[k];
                station.outcome = StationOutcome::found;
                station.record = record;
                station.overlay = overlay;
                station.rows = rows;
            }
            pending.erase(found);
        }
    } catch (const core::RunFailure& failure) {
        settle(StationOutcome::failed, failure.failure());
    } catch (const std::bad_alloc&) {
        settle(StationOutcome::failed, *failure_of([&] {
                   io::fail_at_line(source, "not enough memory to read the record", core::FailureKind::out_of_memory);
               }));
    }
}

}  // namespace

float unassigned_mark() { return std::bit_cast<float>(unassigned_bits); }

// Compares bits because a NaN is unequal even to itself.
bool is_unassigned(float value) { return std::bit_cast<std::uint32_t>(value) == unassigned_bits; }

FileScan scan_file_header(io::LineSource& source, const core::SpectrumFileHeader* carried) {
    FileScan result;
    core::SpectrumFileHeader header;
    if (!scan_header(source, carried, result, header)) return result;
    result.outcome = FileOutcome::scanned;
    result.header = {header.nf, header.nd, header.reference_angle, std::move(header.frequencies)};
    return result;
}

namespace {

// The source's file kept open for rows left in it; none when it is no plain regular file,
// or no descriptor is left for it.
std::shared_ptr<ScannedFile> kept_open(const io::LineSource& source) {
    const int descriptor = source.plain_file_descriptor();
    if (descriptor < 0) return nullptr;
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    try {
        return std::make_shared<ScannedFile>(copy, source.name());
    } catch (const std::bad_alloc&) {
        ::close(copy);
        return nullptr;
    }
}

// The records, their rows left in kept when there is one.
void scan_records_into(io::LineSource& source, std::span<const GridPoint> requests, ScanBuffers& buffers,
                       FileScan& scan, std::int64_t bound, std::shared_ptr<ScannedFile> kept) {
    core::SpectrumFileHeader shape;
    shape.nf = scan.header.nf;
    shape.nd = scan.header.nd;
    scan.stations.assign(requests.size(), StationScan{});
    prepare_buffers(buffers, shape.nf, shape.nd);
    scan_records(source, requests, shape, buffers, bound, scan, kept != nullptr);
    if (kept && std::any_of(scan.stations.begin(), scan.stations.end(),
                            [](const StationScan& station) { return station.rows.has_value(); })) {
        scan.file = std::move(kept);
    }
}

}  // namespace

void scan_file_records(io::LineSource& source, std::span<const GridPoint> requests, ScanBuffers& buffers,
                       FileScan& scan, std::int64_t bound, StationRows rows) {
    scan_records_into(source, requests, buffers, scan, bound,
                      rows == StationRows::left_in_file ? kept_open(source) : nullptr);
}

FileScan scan_source(io::LineSource& source, std::span<const GridPoint> requests,
                     const core::SpectrumFileHeader* carried, ScanBuffers& buffers, std::int64_t bound,
                     StationRows rows) {
    FileScan result = scan_file_header(source, carried);
    if (result.outcome == FileOutcome::scanned) scan_file_records(source, requests, buffers, result, bound, rows);
    return result;
}

ScannedFile::~ScannedFile() { ::close(descriptor_); }

std::optional<core::Failure> ScannedFile::read(const RecordRows& rows, std::string& text) const {
    const auto failure = [&](const std::string& what) {
        return core::Failure{core::FailureKind::read_error, path_, rows.first_line,
                             what + ", channel " + std::to_string(spectrum_channel) + ", file " +
                                 core::in_quotes(path_) + ", line " + std::to_string(rows.first_line)};
    };
    text.resize(rows.length);
    std::size_t got = 0;
    while (got < rows.length) {
        const ssize_t count = ::pread(descriptor_, text.data() + got, rows.length - got, off_t(rows.offset + got));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failure("read error (" + std::string(std::strerror(errno)) + ")");
        if (count == 0) return failure("the file was cut short while the run read it");
        got += std::size_t(count);
    }
    return std::nullopt;
}

FileScanner::~FileScanner() { io::close_source(source_); }

FileScan unopened_scan(const io::FileOpening& opening) {
    FileScan scan;
    if (opening.outcome == io::OpenOutcome::unreadable) {
        scan.outcome = FileOutcome::unreadable;
        scan.failure = {core::FailureKind::cannot_open, {}, 0, opening.failure};
    }
    return scan;
}

FileScan FileScanner::scan(const std::string& path, std::span<const GridPoint> requests,
                           const core::SpectrumFileHeader* carried, std::int64_t bound, io::FileKinds kinds,
                           StationRows rows) {
    const io::FileOpening opening = io::open_series_file(source_, path, input::spectrum_channel, kinds);
    if (opening.outcome != io::OpenOutcome::opened) return unopened_scan(opening);
    FileScan result = scan_source(source_, requests, carried, buffers_, bound, rows);
    result.text_bytes = source_.text_read();
    io::close_source(source_);
    return result;
}

std::optional<FileScan> FileScanner::scan_leaving_rows(const std::string& path, std::span<const GridPoint> requests,
                                                       std::int64_t bound) {
    const io::FileOpening opening =
        io::open_series_file(source_, path, input::spectrum_channel, io::FileKinds::regular_only);
    if (opening.outcome != io::OpenOutcome::opened) return unopened_scan(opening);
    std::shared_ptr<ScannedFile> kept = kept_open(source_);
    if (!kept) {
        io::close_source(source_);
        return std::nullopt;
    }
    FileScan result = scan_file_header(source_, nullptr);
    if (result.outcome == FileOutcome::scanned) scan_records_into(source_, requests, buffers_, result, bound, kept);
    result.text_bytes = source_.text_read();
    io::close_source(source_);
    return result;
}

// The counts are copied outright, since the scan already put carried counts in place of nulls. The
// frequency list never shrinks: going from nf = 32 to 25 leaves entries 26 to 32 as they were.
void compose_header(core::SpectrumFileHeader& carried, const HeaderOverlay& overlay) {
    carried.nf = overlay.nf;
    carried.nd = overlay.nd;
    if (!is_unassigned(overlay.reference_angle)) carried.reference_angle = overlay.reference_angle;
    const std::size_t room = frequency_room(overlay.nf);
    if (carried.frequencies.size() < room) carried.frequencies.resize(room, 0.0f);
    for (int i = 0; i < overlay.nf; ++i) {
        const float given = overlay.frequencies[std::size_t(i)];
        if (!is_unassigned(given)) carried.frequencies[std::size_t(i)] = given;
    }
}

ComposedStep compose_station(core::EnergyMatrix& matrix, const FileScan& file, const StationScan& station) {
    if (file.no_room_failure) {
        try {
            fit_matrix(matrix, file.header.nf, file.header.nd);
        } catch (const std::bad_alloc&) {
            return {StationOutcome::failed, *file.no_room_failure};
        } catch (const std::length_error&) {
            return {StationOutcome::failed, *file.no_room_failure};
        }
    }
    if (station.outcome != StationOutcome::found) return {station.outcome, station.failure};
    if (station.rows) {
        // The scan checked these rows and found every value in them, so they read as they
        // did then unless the file changed under the run.
        std::string text;
        if (file.file == nullptr) {
            return {StationOutcome::failed,
                    {core::FailureKind::internal, {}, 0, "a scan left rows in a file it did not keep open"}};
        }
        if (std::optional<core::Failure> failure = file.file->read(*station.rows, text)) {
            return {StationOutcome::failed, std::move(*failure)};
        }
        format::TextLines lines{text};
        for (int i = 1; i <= file.header.nf; ++i) {
            const format::FreeFormItem row[] = {format::real_run(matrix.row(i), file.header.nd)};
            if (format::read_free_form(lines, row) != format::ReadOutcome::read) {
                const std::string& path = file.file->path();
                return {StationOutcome::failed,
                        {core::FailureKind::read_error, path, station.rows->first_line,
                         "the station's record changed while the run read the file, channel " +
                             std::to_string(spectrum_channel) + ", file " + core::in_quotes(path) + ", line " +
                             std::to_string(station.rows->first_line)}};
            }
        }
        return {StationOutcome::found, {}};
    }
    const Overlay& overlay = station.overlay;
    for (int i = 1; i <= overlay.nf && overlay.nd > 0; ++i) {
        float* row = matrix.row(i);
        const float* given = &overlay.values[std::size_t(i - 1) * std::size_t(overlay.nd)];
        for (int j = 0; j < overlay.nd; ++j) {
            if (!is_unassigned(given[j])) row[j] = given[j];
        }
    }
    return {StationOutcome::found, {}};
}

}  // namespace stationspec::input
