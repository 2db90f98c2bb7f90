#pragma once
// A WAVEWATCH III point-spectrum file in NetCDF: efth(time, station, frequency,
// direction) in m2 s rad-1, with each station's position, depth and wind; or a file of
// the layout by site, freq and dir. Whether the directions are those the waves come from
// or go to is read from the file (its standard_name, else its layout) or given, never
// guessed. The series reads one time step of the wanted stations at a time and
// gives it as the scan of a text time-step file gives its records, in the model's half
// plane at the azimuth asked for.
//
// The file is read by the NetCDF module, loaded when the first file is opened. The NetCDF
// library is not safe to call from several threads at once: every SpectrumSeries of a run
// must be used from one thread.
//
// A run over NetCDF files opens each in turn (require_same_frequencies for the later
// ones), takes its stations by index, station_by_site or station_near, and for each time
// inside the window (compared on CalendarHour, the window's stamps through stamp_near)
// composes scan_step's FileScan as a text file's scan: compose_header, then
// compose_station for each station. Its revised azimuth is columns_azimuth(A), so that
// nothing is rotated again; the station depth defaults to the station's depth.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "input/file_scan.h"
#include "input/step_source.h"
#include "netcdf/cf_time.h"
#include "netcdf/module_interface.h"

namespace stationspec::netcdf {

// A file that cannot be read as point spectra; the message names the file.
class Failure : public core::RunFailure {
public:
    using core::RunFailure::RunFailure;
    Failure(core::FailureKind kind, std::string file, std::string message)
        : core::RunFailure(core::Failure{kind, std::move(file), 0, std::move(message)}) {}
};

// Whether the file's first bytes are those of a NetCDF file (classic, 64-bit offset,
// 64-bit data or NetCDF-4/HDF5). False for a file that does not open.
bool is_netcdf_file(const std::string& path);
// The same from bytes already read from the file's start (8 are enough).
bool starts_as_netcdf(std::string_view first_bytes);

// Whether this installation reads NetCDF files: the build has a NetCDF module and its
// file is where the program looks for it (found without loading it).
bool netcdf_available();

class LoadedModule;

const char* directions_text(Directions directions);
const char* directions_basis_text(DirectionsBasis basis);

// Below this share of energy kept in the half plane a run warns.
inline constexpr double kept_share_warning = 0.8;

// One time step of the wanted stations.
struct StepScan {
    input::FileScan scan;  // header and stations as a text file's scan gives them
    // Per wanted station, the share of the spectrum's energy the 35 columns keep (1 for a
    // spectrum without energy).
    std::vector<double> kept_share;
    // Per wanted station, the spectrum values that held the fill value or no energy (not
    // a number, below zero or beyond any sea's), read as zero.
    std::vector<std::int64_t> fills;
};

// A time step as a step source hands it to the engine: read from the file at path, and
// whether it is the file's last.
input::SourceStep source_step(StepScan step, const std::string& path, bool ends_file);

// The record header's real fields hold what seven columns of a text file carry: the
// value written in a blank and six characters, with as many decimals as fit (at most
// five), as the text reader reads it back. A value that does not fit (or none) is 0.
std::string seven_column_text(float value);
float seven_column_value(float value);

class SpectrumSeries {
public:
    // Opens the file and reads its dimensions, frequencies, directions, times and stations,
    // with the module from where the program looks for it, or the one given. Throws
    // Failure for a file that does not open, or when there is no module to read it.
    explicit SpectrumSeries(const std::string& path, const ReadChoices& choices = {});
    SpectrumSeries(const std::string& path, const ReadChoices& choices, std::shared_ptr<const LoadedModule> module);
    // A file read in this process, without the module.
    explicit SpectrumSeries(std::unique_ptr<PointSpectra> file);
    ~SpectrumSeries();
    SpectrumSeries(SpectrumSeries&&) noexcept;
    SpectrumSeries& operator=(SpectrumSeries&&) noexcept;
    SpectrumSeries(const SpectrumSeries&) = delete;
    SpectrumSeries& operator=(const SpectrumSeries&) = delete;

    const std::string& path() const;
    const std::vector<Station>& stations() const;
    const std::vector<StepTime>& times() const;
    // The frequencies taken (all of the file's, or those inside the range asked for).
    const std::vector<float>& frequencies() const;
    int file_directions() const;
    Directions directions() const;
    DirectionsBasis directions_basis() const;
    // Whether the file gives a wind (wnd and wnddir, or wspd and wdir).
    bool has_wind() const;
    // The reader's name for the file's layout.
    const std::string& format() const;

    // Time step t (0-based) of the stations by index (1-based), in the half plane of the
    // azimuth: header nf by 35, reference angle A + 90, and for each station its record
    // (stamp, ni = the index, nj = 1, depth, wind) and all nf by 35 values.
    StepScan scan_step(std::size_t t, std::span<const int> station_indices, float azimuth) const;

    // The time steps first .. first + count - 1 as scan_step gives each, read in one pass
    // of the library; times_per_read() is the run of times the file stores together.
    std::vector<StepScan> scan_steps(std::size_t first, std::size_t count, std::span<const int> station_indices,
                                     float azimuth) const;
    std::size_t times_per_read() const;
    // All the file told when it was opened.
    const SpectraLayout& layout() const;
    // How many times from `first` one read of so many stations should take (times_per_block
    // with this file's chunks and block_budget).
    std::size_t block_times(std::size_t first, std::size_t stations) const;
    // The times from `first` that one read takes (block_times), or where that read fails,
    // time `first` alone: a fault in a later time is then met at that time, after the
    // steps before it, as a read of one time a step meets it. Throws Failure.
    SpectraBlock read_ahead(std::size_t first, std::span<const int> station_indices) const;

    // The spectra of the steps, as the file holds them, without their half plane.
    SpectraBlock read_block(std::size_t first, std::size_t count, std::span<const int> station_indices) const;

private:
    std::shared_ptr<const LoadedModule> module_;  // outlives the file it reads
    std::unique_ptr<PointSpectra> file_;
};

// About this many bytes of spectra are read at once: a few MiB keeps a read's pass through
// the library's chunks long against its cost per call, and the memory small.
inline constexpr std::size_t block_budget = std::size_t(8) << 20;

// How many times from `first` one read takes: whole runs of the times a file stores
// together, as many as fit in about `budget` bytes of spectra (at least one run), and no
// further than the file's end.
std::size_t times_per_block(std::size_t first, std::size_t times, std::size_t stored_together,
                            std::size_t bytes_per_time, std::size_t budget);

// Time step t of a block read for the stations, in the half plane of the azimuth, as
// SpectrumSeries::scan_step gives it. Needs no NetCDF library: the steps of a block may be
// turned on any thread.
StepScan half_plane_step(const SpectraLayout& layout, const SpectraBlock& block, std::size_t t,
                         std::span<const int> station_indices, float azimuth);

// The azimuth the columns of scan_step(..., azimuth) are built at, as the run reads it
// back from the header's reference angle (A + 90, a float) for its existing azimuth: the
// run's revised azimuth must be this one, so that the spectrum is not rotated again.
float columns_azimuth(float azimuth);

// The station named so (trimmed), or, when none is, the 1-based index a whole number
// gives. Throws Failure, naming the file, when neither finds one or several stations have
// the name.
int station_by_site(std::span<const Station> stations, const std::string& site, const std::string& path);

struct NearestStation {
    int index = 0;
    double distance_km = 0.0;  // along the great circle, on a sphere of 6371.0088 km
};

// The station nearest to the position (the first of equally near ones); throws Failure
// when no station has a position.
NearestStation station_near(std::span<const Station> stations, double longitude, double latitude,
                            const std::string& path);

// Throws Failure when the later file's frequencies differ from the first's.
void require_same_frequencies(const SpectrumSeries& first, const SpectrumSeries& later);

}  // namespace stationspec::netcdf
