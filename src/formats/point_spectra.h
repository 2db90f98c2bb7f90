#pragma once
// Point spectra as every hindcast format holds them once read: a file's points (each with
// a name, a position and a depth), its times, its frequencies and directions, and per time
// and point the energy over the whole circle on the file's own grid, with the depth and the
// wind at that time. A reader of one format gives this; the step source turns it into the
// steps the stations take.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "netcdf/cf_time.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::formats {

inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// The values one time step of a text file may hold (every point's spectrum), so that a
// header cannot ask for more memory than a hindcast needs (a few hundred MB at most).
inline constexpr long long most_values_per_step = 20'000'000;

// The spectrum of one point at one time, on the file's grid: energy[i * nd + k] is the
// energy density (m2 s rad-1) of frequency i and direction k.
struct PointSpectrum {
    std::vector<double> energy;
    double depth = no_value;       // m; NaN where the file gives none
    double wind_speed = no_value;  // m/s; NaN where the file gives none
    double wind_from = no_value;   // degrees, the direction the wind comes from
    std::int64_t fills = 0;        // values the file marked missing (read as no energy)
};

// How the points of a file are placed.
enum class Positions {
    degrees,  // longitude and latitude: --near finds them
    metres,   // x and y of a projected grid: no --near
};

// One file of point spectra, opened and read up to its first fault.
class PointSpectra {
public:
    virtual ~PointSpectra() = default;

    virtual const std::string& path() const = 0;
    // The format's name, as the report and the messages give it.
    virtual std::string_view format() const = 0;
    virtual Positions positions() const { return Positions::degrees; }

    // Each point's 1-based index, name, position and depth (of the first time; NaN for none).
    virtual const std::vector<netcdf::Station>& stations() const = 0;
    // The whole time steps the file holds, up to a fault.
    virtual const std::vector<netcdf::StepTime>& times() const = 0;
    virtual const std::vector<float>& frequencies() const = 0;
    // The directions of the file's bins in degrees, as the waves come from.
    virtual const std::vector<double>& directions_from() const = 0;
    // Whether the file gives its directions as the waves go to (turned to coming from).
    virtual bool directions_going_to() const = 0;

    // Time t (0-based) of the point of this 1-based index.
    virtual PointSpectrum spectrum(std::size_t t, int index) const = 0;

    // What ends the file's steps before its end: a fault met after the last whole step.
    // The series takes every whole step, then fails with this.
    virtual const std::optional<core::Failure>& fault() const = 0;
};

// A file told by its first bytes.
enum class Format {
    time_steps,  // the time-step text files, one per step with every grid station
    netcdf,      // NetCDF (or HDF5): which layout is known only once it is opened
    ww3_text,    // WAVEWATCH III text point spectra
    swan_text,   // SWAN spectral text file
};

// The format of the file at path, from its first line (or bytes); time_steps for a file
// that is none of the others or does not open.
Format recognise(const std::string& path);

// The reader of a point-spectra text file of that format; throws core::RunFailure, naming
// the file, the line and what was expected, for a file whose header cannot be read.
std::unique_ptr<PointSpectra> open_text_points(const std::string& path, Format format);

// The format's name, for messages.
std::string_view format_name(Format format);

// The formats this build reads, for the version text.
std::vector<std::string> format_names();

}  // namespace stationspec::formats
