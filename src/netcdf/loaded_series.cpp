// The program's side of a NetCDF series: the file opened through the NetCDF module, and
// its spectra turned into the model's half plane, which needs no NetCDF library.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/quoted.h"
#include "netcdf/half_plane.h"
#include "netcdf/module_loader.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::netcdf {

// Opens a point-spectra file through a separately loaded module, reads blocks of it, and folds
// each station's full-circle spectrum onto the model's half-plane columns. A SpectrumSeries keeps
// the module and the reader the module made, and its accessors pass on that reader's layout. Data
// runs from the reader into a SpectraBlock, then through half_plane_step into a StepScan, which
// source_step repacks for the input side. Failures the reader returns as values are thrown from
// here as Failure.
bool netcdf_available() { return module_built() && !find_module(module_candidates()).empty(); }

namespace {

// Far beyond any sea's spectral density (m2 s rad-1), and far enough below the largest
// float that a whole spectrum of such values still sums to a finite energy.
constexpr double most_energy = 1e30;

// Both ways of having no module, a build without it and a load that fails, become a Failure naming
// the data file asked for. A load failure keeps its own kind, and its message ends the sentence.
std::shared_ptr<const LoadedModule> module_for(const std::string& path) {
    if (!module_built()) {
        throw Failure(core::Failure{
            core::FailureKind::cannot_open, path, 0,
            "cannot read " + core::in_quotes(path) +
                ": the file is NetCDF, and this build reads no NetCDF files (it was built without libnetcdf)"});
    }
    try {
        return LoadedModule::load();
    } catch (const core::RunFailure& missing) {
        throw Failure(core::Failure{
            missing.kind(), path, 0,
            "cannot read " + core::in_quotes(path) + ": the file is NetCDF, and " + missing.failure().message});
    }
}

}  // namespace

SpectrumSeries::SpectrumSeries(const std::string& path, const ReadChoices& choices)
    : SpectrumSeries(path, choices, module_for(path)) {}

// The series keeps a share of the module because the reader in file_ comes from it. open_spectra
// returns trouble as a value, so the failure is looked at before the object is taken.
SpectrumSeries::SpectrumSeries(const std::string& path, const ReadChoices& choices,
                               std::shared_ptr<const LoadedModule> module)
    : module_(std::move(module)) {
    Opened<PointSpectra> opened = module_->module().open_spectra(path, choices);
    if (opened.failure) throw Failure(std::move(*opened.failure));
    file_ = std::move(opened.object);
}

// Takes a reader that is already made and sets no module_, so whatever that reader needs must be
// kept alive elsewhere.
SpectrumSeries::SpectrumSeries(std::unique_ptr<PointSpectra> file) : file_(std::move(file)) {}

SpectrumSeries::~SpectrumSeries() = default;
// A moved-from series has an empty file_, which the accessors below dereference, so it may be
// destroyed or assigned to but not asked anything.
SpectrumSeries::SpectrumSeries(SpectrumSeries&&) noexcept = default;
SpectrumSeries& SpectrumSeries::operator=(SpectrumSeries&&) noexcept = default;

const std::string& SpectrumSeries::path() const { return file_->layout().path; }
const std::vector<Station>& SpectrumSeries::stations() const { return file_->layout().stations; }
const std::vector<StepTime>& SpectrumSeries::times() const { return file_->layout().times; }
const std::vector<float>& SpectrumSeries::frequencies() const { return file_->layout().frequencies; }
int SpectrumSeries::file_directions() const { return int(file_->layout().directions_from.size()); }
std::size_t SpectrumSeries::times_per_read() const { return file_->layout().times_per_read; }
const SpectraLayout& SpectrumSeries::layout() const { return file_->layout(); }

// Sizes a time step by its energy values alone: 10 stations of 30 frequencies and 24 directions
// take 10 x 30 x 24 x 8 = 57600 bytes.
std::size_t SpectrumSeries::block_times(std::size_t first, std::size_t stations) const {
    const SpectraLayout& file = file_->layout();
    const std::size_t bytes_per_time =
        stations * file.frequencies.size() * file.directions_from.size() * sizeof(double);
    return times_per_block(first, file.times.size(), file.times_per_read, bytes_per_time, block_budget);
}

// The block may hold fewer times than block_times gives, because a failure anywhere in a longer
// read falls back to the single time at first. A bad later step thus does not cost the good one
// before it. At the end of the file the count is 0, and the last line's read_block throws
// std::out_of_range.
SpectraBlock SpectrumSeries::read_ahead(std::size_t first, std::span<const int> station_indices) const {
    const std::size_t count = block_times(first, station_indices.size());
    if (count > 1) {
        try {
            return read_block(first, count, station_indices);
        } catch (const Failure&) {
            // Read again below, one time, which fails only where that time does.
        }
    }
    return read_block(first, 1, station_indices);
}

// With first 5, 100 times stored 4 together, 1000 bytes a time and a budget of 10000, a run takes
// 4000 bytes and 2 runs fit. The end is (5 / 4 + 2) x 4 = 12, so 7 times are read and the next
// read starts at 12, on a run's edge.
std::size_t times_per_block(std::size_t first, std::size_t times, std::size_t stored_together,
                            std::size_t bytes_per_time, std::size_t budget) {
    if (first >= times) return 0;
    // Zero for the times stored together, or for the bytes when no station is asked for, counts as
    // one, which keeps the divisions below defined.
    const std::size_t run = std::max<std::size_t>(1, stored_together);
    const std::size_t run_bytes = std::max<std::size_t>(1, bytes_per_time) * run;
    // A budget smaller than one run still gives one run, so a block can exceed the budget but is
    // never empty before the end of the file.
    const std::size_t runs = std::max<std::size_t>(1, budget / run_bytes);
    // Up to the end of a whole run, so that later reads start where the file's chunks do.
    const std::size_t end = (first / run + runs) * run;
    return std::min(end, times) - first;
}
Directions SpectrumSeries::directions() const { return file_->layout().directions; }
DirectionsBasis SpectrumSeries::directions_basis() const { return file_->layout().directions_basis; }
bool SpectrumSeries::has_wind() const { return file_->layout().has_wind; }
const std::string& SpectrumSeries::format() const { return file_->layout().format; }

const char* directions_text(Directions directions) { return directions == Directions::from ? "from" : "to"; }

const char* directions_basis_text(DirectionsBasis basis) {
    switch (basis) {
        case DirectionsBasis::standard_name:
            return "standard_name";
        case DirectionsBasis::layout:
            return "layout";
        case DirectionsBasis::option:
            return "--directions";
    }
    // Reached only by a value that matches none of the cases.
    return "";
}

SpectraBlock SpectrumSeries::read_block(std::size_t first, std::size_t count,
                                        std::span<const int> station_indices) const {
    // first is tested before the subtraction, which would otherwise wrap round, and first + count
    // is never formed, so it cannot overflow. With 10 times, first 8 and count 3 are refused since
    // 3 > 2. A range outside the file is std::out_of_range, while trouble in reading it is a
    // Failure.
    if (first > times().size() || count > times().size() - first) throw std::out_of_range("no such time step");
    SpectraBlock block;
    if (std::optional<core::Failure> failure = file_->read(first, count, station_indices, block)) {
        throw Failure(std::move(*failure));
    }
    return block;
}

StepScan SpectrumSeries::scan_step(std::size_t t, std::span<const int> station_indices, float azimuth) const {
    const SpectraBlock block = read_block(t, 1, station_indices);
    // The block holds one time, so the step's place in it is 0 whatever t is.
    return half_plane_step(file_->layout(), block, 0, station_indices, azimuth);
}

// One read serves all the steps, so a failure at one of them yields none. Inside the loop t counts
// from the start of the block, not of the file.
std::vector<StepScan> SpectrumSeries::scan_steps(std::size_t first, std::size_t count,
                                                 std::span<const int> station_indices, float azimuth) const {
    const SpectraBlock block = read_block(first, count, station_indices);
    std::vector<StepScan> steps;
    steps.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        steps.push_back(half_plane_step(file_->layout(), block, t, station_indices, azimuth));
    }
    return steps;
}

// Takes the step by value and moves its parts out, so a caller that passes a temporary hands over
// the spectra without copying them.
input::SourceStep source_step(StepScan step, const std::string& path, bool ends_file) {
    input::SourceStep source;
    source.scan = std::move(step.scan);
    source.path = path;
    source.ends_file = ends_file;
    source.kept_share = std::move(step.kept_share);
    source.fills = std::move(step.fills);
    return source;
}

// Works from the layout and block alone, without touching the file. station_indices must be the
// list the block was read with, in the same order: spectra are found by position k, and the index
// itself is only written into the record.
StepScan half_plane_step(const SpectraLayout& layout, const SpectraBlock& block, std::size_t t,
                         std::span<const int> station_indices, float azimuth) {
    const int nf = int(block.frequency_count);
    const int nd = int(block.direction_count);
    const float column_azimuth = columns_azimuth(azimuth);
    const DirectionColumns columns(layout.directions_from, double(column_azimuth));

    StepScan step;
    step.scan.outcome = input::FileOutcome::scanned;
    step.scan.header.nf = nf;
    step.scan.header.nd = half_plane_columns;
    // Taken from the same column_azimuth the columns are built on, so the header and the values
    // agree; a column azimuth of 30 gives 120.
    step.scan.header.reference_angle = float(double(column_azimuth) + 90.0);
    step.scan.header.frequencies = layout.frequencies;
    // As a text file's scan says at its first record: the grid a station's matrix must take.
    if (!station_indices.empty()) {
        step.scan.no_room_failure =
            core::Failure{core::FailureKind::out_of_memory, layout.path, 0,
                          "no room for a spectrum of " + std::to_string(nf) + " frequencies by " +
                              std::to_string(half_plane_columns) + " directions from \"" + layout.path + "\""};
    }

    // Each frequency's share of the energy is weighed by its bin width, as the wave
    // parameters weigh it: half the distance between the neighbours, the end bins as
    // their inner neighbours. Without an interior bin every frequency weighs alike.
    std::vector<double> widths(std::size_t(nf), 1.0);
    if (nf >= 3) {
        for (int i = 1; i + 1 < nf; ++i) {
            // Frequencies 0.04, 0.05, 0.07 and 0.10 give interior widths 0.015 and 0.025, and the
            // ends copy them: 0.015, 0.015, 0.025, 0.025.
            widths[std::size_t(i)] =
                (double(layout.frequencies[std::size_t(i + 1)]) - double(layout.frequencies[std::size_t(i - 1)])) * 0.5;
        }
        widths[0] = widths[1];
        widths[std::size_t(nf - 1)] = widths[std::size_t(nf - 2)];
    }

    // One buffer serves all rows; each frequency overwrites all nd values before they are
    // converted.
    std::vector<double> row_values(static_cast<std::size_t>(nd));
    for (std::size_t k = 0; k < station_indices.size(); ++k) {
        const int index = station_indices[k];
        const std::span<const double> spectrum = block.spectrum(t, k);

        input::StationScan station;
        station.outcome = input::StationOutcome::found;
        station.overlay.nf = nf;
        station.overlay.nd = half_plane_columns;
        station.overlay.values.assign(std::size_t(nf) * half_plane_columns, 0.0f);
        std::int64_t fills = 0;
        double total = 0.0;
        double kept = 0.0;
        for (int i = 0; i < nf; ++i) {
            for (int d = 0; d < nd; ++d) {
                // A value that is no energy (a fill value, not a number, below zero or beyond
                // any sea's) is counted with the fill values and read as no energy.
                const double value = spectrum[std::size_t(i) * std::size_t(nd) + std::size_t(d)];
                // A NaN fails both comparisons, so it needs no test of its own.
                const bool energy = value >= 0.0 && value <= most_energy;
                if (!energy) ++fills;
                row_values[std::size_t(d)] = energy ? value : 0.0;
            }
            // The conversion writes straight into row i of the overlay, and the returned sums feed
            // the kept share below.
            const DirectionColumns::Row row =
                columns.convert(row_values, std::span<float>(station.overlay.values)
                                                .subspan(std::size_t(i) * half_plane_columns, half_plane_columns));
            total += row.total * widths[std::size_t(i)];
            kept += row.kept * widths[std::size_t(i)];
        }

        // Depth and wind lie station by station within each time: with 3 stations, t = 2 and k = 1
        // give 7.
        const std::size_t at = t * block.station_count + k;
        core::RecordHeader& record = station.record;
        // The layout's times are numbered from the start of the file, so the block's first time is
        // added to t.
        record.stamp = layout.times[block.first_time + t].stamp;
        record.ni = index;
        record.nj = 1;
        record.aux_value = seven_column_value(float(block.depth[at]));
        const double speed = block.wind_speed[at];
        const double direction = block.wind_direction[at];
        // The speed alone decides whether there is wind; the direction is not consulted.
        if (std::isnan(speed)) {
            // No wind: the series' mark, as a text record's wind of 1.00 gives it.
            record.wind_speed = 0.0f;
            record.series_wind = 999.0f;
        } else {
            record.wind_speed = seven_column_value(float(speed));
            record.series_wind = record.wind_speed;
        }
        record.wind_direction = seven_column_value(float(direction));

        step.scan.stations.push_back(std::move(station));
        // A spectrum without energy has lost nothing, so its share is 1, which also avoids 0 / 0.
        // The stations, shares and fills grow together, so entry k of each belongs to the same
        // station.
        step.kept_share.push_back(total > 0.0 ? kept / total : 1.0);
        step.fills.push_back(fills);
    }
    return step;
}

}  // namespace stationspec::netcdf
