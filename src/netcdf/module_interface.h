#pragma once
// The boundary between the program and its NetCDF module. Everything that needs the
// NetCDF library lives in the module, which the program loads when it meets its first
// NetCDF file: a run on text files neither loads the library and the dozens it pulls in
// (HDF5, curl, TLS) nor needs them installed. Both sides compile this header.
//
// The module's one entry point, stationspec_netcdf_module, hands out a Module: a registry
// of readers, each of which opens a kind of point-spectrum file, and the writer of the
// NetCDF output. Nothing thrown crosses the boundary (the program and the module may each
// carry their own C++ runtime): every call that can fail returns its failure.
//
// The program and its module are built together. module_interface_version is raised with
// every change to the classes below, so that a module of another build is refused rather
// than called amiss.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "netcdf/cf_time.h"

namespace stationspec::netcdf {

inline constexpr int module_interface_version = 2;

// The entry point's name, as the program looks it up in the module.
inline constexpr char module_entry_point[] = "stationspec_netcdf_module";

// The layouts the module's registry reads, in the order it asks them, as -V names them
// without loading the module (whose start would cost every -V the libraries it pulls in).
inline constexpr const char* module_reader_names[] = {"WAVEWATCH III NetCDF point spectra", "ERA5 2-D wave spectra",
                                                      "SWAN NetCDF spectra"};

// The model spectrum file holds at most this many frequencies.
inline constexpr int frequency_capacity = 50;

// The largest dimensions a file may declare: anything larger is refused before the
// memory for it is taken.
inline constexpr std::size_t most_file_frequencies = 1000;
inline constexpr std::size_t most_file_directions = 3600;
inline constexpr std::size_t most_file_stations = 1000000;
inline constexpr std::size_t most_file_times = 100000000;

// Whether a file's directions are those the waves come from or go to.
enum class Directions { from, to };

// What settled a file's direction convention.
enum class DirectionsBasis { standard_name, layout, option };

// What a run asks of every file it reads, beyond what the file says of itself.
struct ReadChoices {
    // The direction convention, over whatever the file says (--directions).
    std::optional<Directions> directions;
    // Only the frequencies inside [first, second] Hz are taken (--frequency-range).
    std::optional<std::pair<float, float>> frequency_range;
    // Only the stations and times are wanted (a list of them): the directions need not
    // say their convention, nor the frequencies fit a model spectrum file.
    bool stations_only = false;
};

struct Station {
    int index = 0;     // 1-based, as the file's station dimension counts
    std::string name;  // station_name with blanks and NULs trimmed; empty without it
    double longitude = 0.0;
    double latitude = 0.0;
    float depth = 0.0f;  // of the first time, as the record headers carry it; NaN when missing
};

struct StepTime {
    core::TimeStamp stamp = 0;
    CalendarHour hour;
};

// What a point-spectrum file holds, read when it is opened.
struct SpectraLayout {
    std::string path;
    std::string format;  // the reader's name, as the report and the messages give it
    std::vector<Station> stations;
    std::vector<StepTime> times;
    std::vector<float> frequencies;          // Hz, in the file's order: all, or those inside the range asked for
    std::vector<double> directions_from;     // degrees, as the waves come from, in the file's order
    Directions directions = Directions::to;  // the file's own convention, as settled
    DirectionsBasis directions_basis = DirectionsBasis::layout;
    bool has_wind = false;
    // The times a read should take together: the file stores its spectra in chunks of
    // this many times (1 where each time is stored apart).
    std::size_t times_per_read = 1;
};

// The spectra of some stations over consecutive times, as the values they mean.
struct SpectraBlock {
    std::size_t first_time = 0;
    std::size_t time_count = 0;
    std::size_t station_count = 0;  // the stations asked for, in the order asked
    std::size_t frequency_count = 0;
    std::size_t direction_count = 0;
    // Energy per radian at ((t * station_count + s) * frequency_count + f) *
    // direction_count + d, t counted from first_time; NaN where the file holds its fill.
    std::vector<double> energy;
    // At t * station_count + s; NaN where the file holds none.
    std::vector<double> depth;
    std::vector<double> wind_speed;
    std::vector<double> wind_direction;

    std::span<const double> spectrum(std::size_t t, std::size_t s) const {
        const std::size_t size = frequency_count * direction_count;
        return std::span<const double>(energy).subspan((t * station_count + s) * size, size);
    }
};

// An open point-spectrum file. Its calls go to the NetCDF library, which is not safe to
// call from several threads at once: every file of a run is used from one thread.
class PointSpectra {
public:
    virtual ~PointSpectra() = default;
    virtual const SpectraLayout& layout() const = 0;
    // Times first_time .. first_time + time_count - 1 of the stations (1-based indices).
    virtual std::optional<core::Failure> read(std::size_t first_time, std::size_t time_count,
                                              std::span<const int> stations, SpectraBlock& block) = 0;
};

// What the NetCDF output of one station is written with.
struct WriterPlan {
    std::string path;  // the file to write (a staged name, renamed by the program)
    std::vector<float> frequencies;
    std::vector<float> directions_from;  // the columns' compass directions, coming from
    float azimuth = 0.0f;
    double longitude = 0.0;  // NaN where not known
    double latitude = 0.0;
    float depth = 0.0f;
    float boundary_depth = 0.0f;
    std::vector<std::pair<std::string, std::string>> attributes;  // global text attributes
};

// One time step of that output.
struct WrittenStep {
    std::int64_t hours_since_1970 = 0;
    std::vector<float> energy_per_degree;  // frequency by column, frequency first
    double hs = 0.0;
    double tp = 0.0;
    double tm01 = 0.0;
    double dm = 0.0;
    float wind_speed = 0.0f;
    float wind_direction = 0.0f;
};

class SpectraWriter {
public:
    virtual ~SpectraWriter() = default;
    virtual std::optional<core::Failure> append(const WrittenStep& step) = 0;
    // Writes out what is held and closes the file; nothing is appended after.
    virtual std::optional<core::Failure> finish() = 0;
};

// What an open or a create gives: the object, or why there is none.
template <class T>
struct Opened {
    std::unique_ptr<T> object;
    std::optional<core::Failure> failure;
};

class Module {
public:
    virtual ~Module() = default;
    virtual int interface_version() const = 0;
    // The registered readers' names, in the order they are asked whether a file is theirs.
    virtual std::vector<std::string> reader_names() const = 0;
    // Opens the file with the first reader that takes it.
    virtual Opened<PointSpectra> open_spectra(const std::string& path, const ReadChoices& choices) const = 0;
    // A NetCDF output file; a failure where the module has no writer.
    virtual Opened<SpectraWriter> create_writer(const WriterPlan& plan) const = 0;
};

// The entry point's type: a new Module for the interface version asked for, or nullptr
// where the module was built for another.
using ModuleEntryPoint = Module* (*)(int interface_version);

}  // namespace stationspec::netcdf
