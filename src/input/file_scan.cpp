#include "input/file_scan.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/failure.h"

namespace stationspec::input {

namespace {

// A signalling NaN: the free-form read converts only decimal numbers, so no value read
// ever has these bits.
constexpr std::uint32_t unassigned_bits = 0x7fbadbadu;

// An integer count left null by header line 1. A count written as this very value is
// taken for a null too, which only costs a scan with the carried header.
constexpr std::int32_t unassigned_count = std::numeric_limits<std::int32_t>::min();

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

std::uint64_t station_key(std::int32_t i, std::int32_t j) {
    return std::uint64_t(std::uint32_t(i)) << 32 | std::uint32_t(j);
}

std::uint64_t station_key(const GridPoint& request) { return station_key(request.ni, request.nj); }

void scan_records(io::LineSource& source, std::span<const GridPoint> requests, const core::SpectrumFileHeader& header,
                  ScanBuffers& buffers, std::int64_t bound, FileScan& result) {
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
            read_record_rows(source, header, buffers.assigned, buffers.skipped, wanted);
            if (!wanted) continue;
            // Every request for this station takes the cells as they stand after its record.
            for (std::size_t k : found->second) {
                StationScan& station = result.stations[k];
                station.outcome = StationOutcome::found;
                station.record = record;
                station.overlay = overlay_of(buffers.assigned, header.nf, header.nd);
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

bool is_unassigned(float value) { return std::bit_cast<std::uint32_t>(value) == unassigned_bits; }

FileScan scan_file_header(io::LineSource& source, const core::SpectrumFileHeader* carried) {
    FileScan result;
    core::SpectrumFileHeader header;
    if (!scan_header(source, carried, result, header)) return result;
    result.outcome = FileOutcome::scanned;
    result.header = {header.nf, header.nd, header.reference_angle, std::move(header.frequencies)};
    return result;
}

void scan_file_records(io::LineSource& source, std::span<const GridPoint> requests, ScanBuffers& buffers,
                       FileScan& scan, std::int64_t bound) {
    core::SpectrumFileHeader shape;
    shape.nf = scan.header.nf;
    shape.nd = scan.header.nd;
    scan.stations.assign(requests.size(), StationScan{});
    prepare_buffers(buffers, shape.nf, shape.nd);
    scan_records(source, requests, shape, buffers, bound, scan);
}

FileScan scan_source(io::LineSource& source, std::span<const GridPoint> requests,
                     const core::SpectrumFileHeader* carried, ScanBuffers& buffers, std::int64_t bound) {
    FileScan result = scan_file_header(source, carried);
    if (result.outcome == FileOutcome::scanned) scan_file_records(source, requests, buffers, result, bound);
    return result;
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
                           const core::SpectrumFileHeader* carried, std::int64_t bound, io::FileKinds kinds) {
    const io::FileOpening opening = io::open_series_file(source_, path, input::spectrum_channel, kinds);
    if (opening.outcome != io::OpenOutcome::opened) return unopened_scan(opening);
    FileScan result = scan_source(source_, requests, carried, buffers_, bound);
    result.text_bytes = source_.text_read();
    io::close_source(source_);
    return result;
}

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
