#pragma once
// What the readers of gridded and SWAN point spectra need of an open NetCDF file: its
// dimensions and variables by name, their attributes, and values read as the numbers they
// stand for. Every failure names the file and the variable, and is thrown as
// core::RunFailure, which the module hands to the program.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "netcdf/module_interface.h"

namespace stationspec::netcdf {

class NcFile {
public:
    explicit NcFile(const std::string& path);
    ~NcFile();
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    const std::string& path() const { return path_; }
    int id() const { return id_; }

    [[noreturn]] void fail(const std::string& what, core::FailureKind kind = core::FailureKind::malformed_value) const;

    // The first of the names that is a dimension, with its id and length.
    struct Dimension {
        int id = -1;
        std::string name;
        std::size_t length = 0;
    };
    std::optional<Dimension> dimension(std::initializer_list<const char*> names) const;

    struct Variable {
        int id = -1;
        std::string name;
        std::vector<int> dimensions;  // ids, in the variable's order
        std::optional<double> fill;
        std::optional<double> missing;
        double scale = 1.0;
        double offset = 0.0;
    };
    std::optional<Variable> variable(std::initializer_list<const char*> names) const;
    Variable required(std::initializer_list<const char*> names, const std::string& expected) const;
    std::optional<std::string> text_attribute(const Variable& variable, const char* name) const;

    // Where each of the axes stands among the variable's dimensions (-1 where it has none).
    // Returns the length of the first other dimension holding more than one value, which
    // the caller refuses in its own words.
    std::optional<std::size_t> places(const Variable& variable, std::span<const Dimension> axes,
                                      std::span<int> at) const;

    // The variable's values over start/count in its own dimension order, decoded (NaN where
    // fill or missing).
    std::vector<double> read(const Variable& variable, const std::vector<std::size_t>& start,
                             const std::vector<std::size_t>& count) const;
    // All of a one-dimensional variable's values.
    std::vector<double> read_all(const Variable& variable) const;

    // Refuses a dimension longer than most before the memory for it is taken.
    void refuse_length(const Dimension& dimension, std::size_t most, const char* what) const;
    // Refuses more frequencies than a model spectrum file holds (unless only the stations
    // are wanted).
    void refuse_frequencies(std::size_t taken, const ReadChoices& choices) const;

    // The times of a CF time variable, each a whole hour later than the one before.
    std::vector<StepTime> times(const Variable& time) const;

private:
    std::string path_;
    int id_ = -1;
};

// Sizes a block for the times and stations asked: no energy, and neither depth nor wind.
void size_block(SpectraBlock& block, std::size_t first_time, std::size_t times, std::size_t stations,
                std::size_t frequencies, std::size_t directions);

// Whether a frequency lies outside the --frequency-range asked (never without one).
bool outside_frequency_range(float frequency, const ReadChoices& choices);

// Why so many frequencies cannot go into a model spectrum file, if they cannot (kind
// malformed_value; the words follow the file's name).
std::optional<core::Failure> too_many_frequencies(std::size_t taken, const ReadChoices& choices);

// The units of a CF time variable, refused (std::invalid_argument) on any calendar but the
// Gregorian one.
TimeUnits gregorian_time_units(const std::string& units, const std::optional<std::string>& calendar);

}  // namespace stationspec::netcdf
